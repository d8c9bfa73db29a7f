// Offered over the till when the service answers again: back to the admin page, or stay.
import { CloudIcon, HandheldIcon, WifiIcon } from '../icons/Icon';
import { CardScreen } from './CardScreen';

// The cloud admin service as users know it.
const SERVICE_NAME = 'Tavolerina';

type Props = { onGoOnline: () => void; onStayOffline: () => void };

export function ConnectionRestoredDialog({ onGoOnline, onStayOffline }: Props) {
  return (
    <CardScreen
      name="connection-restored"
      headerBackground="linear-gradient(135deg, #14b8a6 0%, #0d9488 100%)"
      icon={<WifiIcon size={48} color="#ffffff" />}
      title="Conexión restaurada"
      text={
        <>
          Se ha recuperado la conexión con el servidor.
          <br />
          ¿Qué deseas hacer?
        </>
      }
      textSpacing={24}
      note={
        <>
          {`Al volver a ${SERVICE_NAME} se sincronizarán automáticamente las cuentas cerradas en modo offline.`}
          <br />
          <span style={{ display: 'inline-block', marginTop: 6 }}>
            Puedes cambiar en cualquier momento usando el botón
            <HandheldIcon
              size={14}
              style={{ verticalAlign: 'middle', margin: '0 4px', display: 'inline-block' }}
            />
            en la barra superior.
          </span>
        </>
      }
      primary={{ icon: <CloudIcon size={18} />, label: 'Ir a Tavolerina', onClick: onGoOnline }}
      secondary={{
        icon: <HandheldIcon size={18} />,
        label: 'Seguir Offline',
        onClick: onStayOffline,
      }}
    />
  );
}
