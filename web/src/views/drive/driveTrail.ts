// The Drive browser's trail of crumbs from a space root down to the open folder: the home crumbs
// and the four spaces, the check a stored trail must pass, the place flags that decide which
// actions a place offers, and the path label the shell shows for the open folder.
import type { DriveCrumb, DriveMode, DrivePlaceFlags } from './driveHost';

export const DRIVE_HOME: Readonly<DriveCrumb> = { id: 'root', name: 'My Drive' };
export const SHARED_HOME: Readonly<DriveCrumb> = { id: 'root', name: 'Drive của tôi' };

export const DRIVE_SPACES: readonly DriveCrumb[] = [
  { id: 'root', name: 'Drive của tôi' },
  { id: 'shared-with-me', name: 'Được chia sẻ' },
  { id: 'shared-drives', name: 'Bộ nhớ dùng chung' },
  { id: 'trash', name: 'Thùng rác' },
];

export const SPACE_IDS: readonly string[] = DRIVE_SPACES.map((space) => space.id);

/** The spaces that are views, not folders: they hold no items of their own. */
const VIEWS_WITHOUT_ITEMS: readonly string[] = ['shared-with-me', 'shared-drives', 'trash'];

export const UPLOAD_BLOCKED_TEXT = 'Chỉ upload được vào My Drive hoặc Bộ nhớ dùng chung';

/** Whether files can be put into the open place: My Drive and any folder, none of the views. */
export function canTakeFiles(openId: string): boolean {
  return !VIEWS_WITHOUT_ITEMS.includes(openId);
}

export function homeCrumb(mode: DriveMode): DriveCrumb {
  return { ...(mode === 'shared' ? SHARED_HOME : DRIVE_HOME) };
}

/** Whether the trail is the mode's home crumb alone. */
export function isHomeTrail(trail: readonly DriveCrumb[], mode: DriveMode): boolean {
  return trail.length === 1 && trail[0].id === homeCrumb(mode).id;
}

/** The stored trail when it is valid for the mode, else the home crumb alone. */
export function parseStoredTrail(value: unknown, mode: DriveMode): DriveCrumb[] {
  const home = [homeCrumb(mode)];
  if (!Array.isArray(value) || value.length === 0) return home;
  const valid = value.every(
    (crumb: unknown) =>
      crumb !== null &&
      typeof crumb === 'object' &&
      typeof (crumb as DriveCrumb).id === 'string' &&
      (crumb as DriveCrumb).id !== '' &&
      typeof (crumb as DriveCrumb).name === 'string',
  );
  if (!valid) return home;
  const first = (value[0] as DriveCrumb).id;
  const allowed = mode === 'shared' ? SPACE_IDS.includes(first) : first === 'root';
  if (!allowed) return home;
  return value.map((crumb: DriveCrumb) => ({ id: crumb.id, name: crumb.name }));
}

export function placeFlags(trail: readonly DriveCrumb[]): DrivePlaceFlags {
  const open = trail[trail.length - 1].id;
  return {
    inTrash: open === 'trash',
    inSharedDrivesList: open === 'shared-drives',
    inSharedWithMe: trail[0].id === 'shared-with-me',
    canWriteHere: canTakeFiles(open),
    atSpaceRoot: SPACE_IDS.includes(open),
  };
}

export function trailPathLabel(trail: readonly DriveCrumb[]): string {
  return trail.map((crumb) => crumb.name).join(' / ');
}
