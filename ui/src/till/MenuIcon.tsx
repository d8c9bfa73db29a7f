// A menu's icon, chosen from its name when the catalogue is built.
import { ForkKnifeIcon, ForkSpoonIcon, OpenBookIcon } from '../icons/Icon';
import type { MenuIconKind } from './catalogue';

export function MenuIcon({ kind, size = 26 }: { kind: MenuIconKind; size?: number }) {
  if (kind === 'open-book') return <OpenBookIcon size={size} className="category-icon" />;
  if (kind === 'fork-spoon') return <ForkSpoonIcon size={size} className="category-icon" />;
  return <ForkKnifeIcon size={size} className="category-icon" />;
}
