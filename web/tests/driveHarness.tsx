// A small stand-in for the Drive browser in tests: it owns a trail, items, a selection, the busy
// flag, an error banner and a listing cache like the browser does, lends them to the real
// `useDriveOperations` and `useDriveSharing` as a `DriveHost`, and places their pieces. Tests
// drive the hooks through `probe` and the rendered dialogs, against the fake native shell.
import { render } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { toast } from '../src/lib/toast';
import type { DriveFile } from '../src/lib/types';
import { api } from '../src/lib/api';
import { friendlyDriveError } from '../src/views/drive/driveErrors';
import type { DriveCrumb, DriveHost } from '../src/views/drive/driveHost';
import { useDriveOperations, type DriveOperations } from '../src/views/drive/useDriveOperations';
import { useDriveSharing, type DriveSharing } from '../src/views/drive/useDriveSharing';
import { installNativeShell, type NativeShell, type Responder } from './nativeShell';

export function driveFile(fields: Partial<DriveFile> & { id: string }): DriveFile {
  return {
    name: `${fields.id}.bin`,
    mimeType: fields.isFolder ? 'application/vnd.google-apps.folder' : 'application/octet-stream',
    size: fields.isFolder ? 0 : 2048,
    modifiedTime: '2026-03-01T08:00:00.000Z',
    md5Checksum: fields.isFolder ? null : `md5-${fields.id}`,
    thumbnailLink: null,
    isFolder: false,
    parents: ['root'],
    ...fields,
  };
}

export interface Probe {
  ops: DriveOperations;
  sharing: DriveSharing;
  host: DriveHost;
  /** Listing cache of the harness, by folder id. */
  cache: Map<string, DriveFile[]>;
  /** Calls the host received: "enqueued", "closePreview", "reload", "forget:{id}". */
  calls: string[];
}

export interface HarnessProps {
  trail: DriveCrumb[];
  items: DriveFile[];
  selected?: string[];
  accountEmail?: string | null;
  localPath?: string | null;
  probe: Probe;
}

const SPACE_IDS = ['root', 'shared-with-me', 'shared-drives', 'trash'];

export function TestDriveBrowser({
  trail,
  items: initialItems,
  selected = [],
  accountEmail = 'an@example.com',
  localPath = null,
  probe,
}: HarnessProps) {
  const [items, setItems] = useState(initialItems);
  const [selection, setSelection] = useState(() => new Set(selected));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const openFolder = trail[trail.length - 1];

  const host: DriveHost = {
    mode: 'shared',
    api,
    accountEmail,
    openFolder,
    items,
    selectedVisibleItems: items.filter((item) => selection.has(item.id)),
    flags: {
      inTrash: openFolder.id === 'trash',
      inSharedDrivesList: openFolder.id === 'shared-drives',
      inSharedWithMe: trail[0].id === 'shared-with-me',
      canWriteHere: !['shared-with-me', 'shared-drives', 'trash'].includes(openFolder.id),
      atSpaceRoot: SPACE_IDS.includes(openFolder.id),
    },
    busy,
    setBusy,
    setError,
    updateItems: (update) =>
      setItems((previous) => {
        const next = update(previous);
        probe.cache.set(openFolder.id, next);
        return next;
      }),
    removeFromSelection: (ids) =>
      setSelection((previous) => new Set([...previous].filter((id) => !ids.includes(id)))),
    reloadFolder: async () => {
      probe.calls.push('reload');
      const listing = await api.listDriveFiles(openFolder.id);
      probe.cache.set(openFolder.id, listing);
      setItems(listing);
    },
    forgetListing: (folderId) => {
      probe.calls.push(`forget:${folderId}`);
      probe.cache.delete(folderId);
    },
    closePreview: () => probe.calls.push('closePreview'),
    localPath,
    onTransfersEnqueued: () => probe.calls.push('enqueued'),
  };
  const ops = useDriveOperations(host);
  const sharing = useDriveSharing(host, ops.askDelete);
  probe.ops = ops;
  probe.sharing = sharing;
  probe.host = host;

  return (
    <section aria-label={`Harness ${openFolder.name}`}>
      {error !== null && (
        <div role="alert" className="error-banner">
          {friendlyDriveError(error)}
        </div>
      )}
      {sharing.banner}
      <div className="harness-header">
        {sharing.shareButton}
        {sharing.trashButtons}
        {sharing.historyButton}
      </div>
      <ul aria-label="Mục">
        {items.map((item) => (
          <li key={item.id} data-id={item.id}>
            <input
              type="checkbox"
              aria-label={`Chọn ${item.name}`}
              checked={selection.has(item.id)}
              onChange={() =>
                setSelection((previous) => {
                  const next = new Set(previous);
                  if (next.has(item.id)) next.delete(item.id);
                  else next.add(item.id);
                  return next;
                })
              }
            />
            <span className="item-name">{item.name}</span>
            {host.flags.inTrash && sharing.trashRowActions(item)}
          </li>
        ))}
      </ul>
      {ops.dialogs}
      {sharing.dialogs}
    </section>
  );
}

export function newProbe(): Probe {
  return { cache: new Map(), calls: [] } as unknown as Probe;
}

/** Every toast shown while mounted, as "kind: message". */
export function ToastLog({ into }: { into: string[] }) {
  useEffect(() => {
    let seen: Set<string> | null = null;
    return toast.subscribe((toasts) => {
      // The first call hands over toasts left by earlier tests: not ours.
      if (seen === null) {
        seen = new Set(toasts.map((item) => item.id));
        return;
      }
      for (const item of toasts) {
        if (seen.has(item.id)) continue;
        seen.add(item.id);
        into.push(`${item.kind}: ${item.message}`);
      }
    });
  }, [into]);
  return null;
}

export interface Mounted {
  shell: NativeShell;
  probe: Probe;
  toasts: string[];
}

export function mountDrive(respond: Responder, props: Omit<HarnessProps, 'probe'>): Mounted {
  const shell = installNativeShell(respond);
  const probe = newProbe();
  const toasts: string[] = [];
  render(
    <>
      <ToastLog into={toasts} />
      <TestDriveBrowser {...props} probe={probe} />
    </>,
  );
  return { shell, probe, toasts };
}

/** The item names the harness lists, in order. */
export function listedNames(): string[] {
  return [...document.querySelectorAll('ul[aria-label="Mục"] .item-name')].map((node) => node.textContent ?? '');
}

export const MY_DRIVE: DriveCrumb = { id: 'root', name: 'Drive của tôi' };
export const SHARED_WITH_ME: DriveCrumb = { id: 'shared-with-me', name: 'Được chia sẻ' };
export const SHARED_DRIVES: DriveCrumb = { id: 'shared-drives', name: 'Bộ nhớ dùng chung' };
export const TRASH: DriveCrumb = { id: 'trash', name: 'Thùng rác' };
