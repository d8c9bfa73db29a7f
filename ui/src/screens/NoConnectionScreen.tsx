// Shown while the cloud admin service does not answer: retry, or work in the offline till.
import { HandheldIcon, RefreshIcon, WifiOffIcon } from '../icons/Icon';
import { CardScreen } from './CardScreen';

type Props = { retryCount: number; onRetry: () => void; onOfflineMode: () => void };

export function NoConnectionScreen({ retryCount, onRetry, onOfflineMode }: Props) {
  return (
    <CardScreen
      name="no-connection"
      headerBackground="linear-gradient(135deg, #ef4444 0%, #dc2626 100%)"
      icon={<WifiOffIcon size={48} color="#ffffff" />}
      title="Sin conexión al servidor"
      text={
        <>
          Parece que hay un problema con tu conexión a internet.
          <br />
          Comprueba tu red y vuelve a intentarlo.
        </>
      }
      textSpacing={16}
      note={
        <>
          Mientras tanto puedes usar el modo offline.
          <br />
          Las cuentas cerradas se sincronizarán automáticamente al recuperar la conexión.
        </>
      }
      primary={{
        icon: <RefreshIcon size={18} />,
        label: `Reintentar (${retryCount}/5)`,
        onClick: onRetry,
      }}
      secondary={{ icon: <HandheldIcon size={18} />, label: 'TPV Offline', onClick: onOfflineMode }}
    />
  );
}
