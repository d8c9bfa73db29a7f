// The screen the till view shows instead of the till: its stored order unreadable, the
// catalogue loading, or no menus.
import { LOAD_FAILED_TEXT } from './cartTexts';

type Notice =
  | { kind: 'failed'; error: string; onBack: () => void }
  | { kind: 'loading' }
  | { kind: 'empty'; onBack: () => void };

export function TillNotice(props: Notice & { theme: string }) {
  const back = props.kind !== 'loading' && (
    <button type="button" className="tpv-view-back" onClick={props.onBack}>
      Volver
    </button>
  );
  return (
    <div className={props.theme === 'dark' ? 'tpv-view dark-mode' : 'tpv-view'}>
      {props.kind === 'failed' && (
        <>
          <div className="tpv-view-icon">⚠️</div>
          <p>{LOAD_FAILED_TEXT}</p>
          <p className="tpv-view-hint">{props.error}</p>
        </>
      )}
      {props.kind === 'loading' && (
        <>
          <div className="tpv-view-icon">⏳</div>
          <p>Cargando carta...</p>
        </>
      )}
      {props.kind === 'empty' && (
        <>
          <div className="tpv-view-icon">📭</div>
          <p>No hay menús configurados</p>
          <p className="tpv-view-hint">Sincroniza los datos desde el admin</p>
        </>
      )}
      {back}
    </div>
  );
}
