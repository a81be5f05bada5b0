import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { askStatusOnRefusal, SESSION_ENDED_TEXT } from '../src/lib/api';
import { resetImageCache } from '../src/lib/imageLoaders';
import type { DriveFile, LocalEntry } from '../src/lib/types';
import { DriveImageSession, DriveThumbnail } from '../src/views/images/DriveThumbnail';
import { LocalThumbnail } from '../src/views/images/LocalThumbnail';
import { imageDataUrl, installImagePlatform, type ImagePlatform } from './imagePlatform';
import { installNativeShell, type NativeShell, type PostedCommand } from './nativeShell';

interface Pending {
  command: PostedCommand;
  resolve: (reply: unknown) => void;
}

let shell: NativeShell;
let pending: Pending[];
let platform: ImagePlatform;

const flush = () =>
  act(async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  });

async function answer(index: number, reply: unknown) {
  pending[index].resolve(reply);
  await flush();
}

function photo(fields: Partial<DriveFile> = {}): DriveFile {
  return {
    id: 'p1',
    name: 'Đà Lạt.jpg',
    mimeType: 'image/jpeg',
    size: 4000,
    modifiedTime: null,
    md5Checksum: null,
    thumbnailLink: null,
    isFolder: false,
    parents: [],
    ...fields,
  };
}

const preview = (container: HTMLElement) => container.querySelector('.drive-card-preview') as HTMLElement;

beforeEach(() => {
  resetImageCache();
  pending = [];
  shell = installNativeShell((command) => new Promise((resolve) => pending.push({ command, resolve })));
  platform = installImagePlatform();
});

afterEach(() => {
  cleanup();
  shell.uninstall();
  platform.uninstall();
  delete (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver;
});

describe('DriveThumbnail', () => {
  it('shows a shimmer while loading, then the image, with the badge throughout', async () => {
    const { container } = render(<DriveThumbnail file={photo()} />);
    await flush();
    expect(preview(container).className).toBe('drive-card-preview tone-image');
    expect(container.querySelector('.drive-card-placeholder .thumb-skeleton')).not.toBeNull();
    expect(container.querySelector('.drive-card-type-icon')).not.toBeNull();
    expect(shell.commands[0].cmd).toBe('get_drive_thumbnail');

    await answer(0, { ok: 'data:image/jpeg;base64,QQ' });
    const image = screen.getByRole('img', { name: 'Đà Lạt.jpg' });
    expect(image.className).toBe('drive-card-img');
    expect(image.getAttribute('src')).toBe('data:image/jpeg;base64,QQ');
    expect(image.getAttribute('draggable')).toBe('false');
    expect(container.querySelector('.drive-card-placeholder')).toBeNull();
    expect(container.querySelector('.drive-card-badge.tone-image')?.textContent).toBe('JPG');
  });

  it.each([
    ['the command fails', async () => answer(0, { error: 'hết hạn' })],
    [
      'the image cannot be shown',
      async () => {
        await answer(0, { ok: 'data:image/jpeg;base64,QQ' });
        fireEvent.error(screen.getByRole('img', { name: 'Đà Lạt.jpg' }));
      },
    ],
  ])('stays on the icon without retrying when %s', async (_case, fail) => {
    const { container } = render(<DriveThumbnail file={photo()} />);
    await flush();
    await fail();
    expect(container.querySelector('.drive-card-img')).toBeNull();
    expect(container.querySelector('.thumb-skeleton')).toBeNull();
    expect(container.querySelector('.drive-card-type-icon')).not.toBeNull();
    expect(shell.commands).toHaveLength(1);
  });

  it.each([
    ['a folder', photo({ isFolder: true, name: 'Ảnh', thumbnailLink: 'https://x/t' }), 'Thư mục', 'folder'],
    ['a 20 MB image without a link', photo({ size: 20 * 1024 * 1024 }), 'JPG', 'image'],
  ])('never loads %s and shows its icon and badge', async (_case, file, label, tone) => {
    const { container } = render(<DriveThumbnail file={file} />);
    await flush();
    expect(shell.commands).toEqual([]);
    expect(container.querySelector('.thumb-skeleton')).toBeNull();
    expect(container.querySelector(`.drive-card-badge.tone-${tone}`)?.textContent).toBe(label);
  });

  it('loads a PDF that has a thumbnail link', async () => {
    render(<DriveThumbnail file={photo({ name: 'hợp đồng.pdf', mimeType: 'application/pdf', thumbnailLink: 'https://x/t' })} />);
    await flush();
    expect(shell.commands.map((c) => c.cmd)).toEqual(['get_drive_thumbnail']);
  });

  // Two cards of one item, each shown in a sign-in session (null: the status named none); the
  // first command is answered as given, any other with an image. Expected: the sessions named, the
  // images shown, and how often the page asked for the sign-in status again.
  it.each<[string, (string | null)[], unknown, (string | undefined)[], number, number]>([
    ['in one session they share one command', ['s1', 's1'], { ok: 'data:image/jpeg;base64,QQ' }, ['s1'], 2, 0],
    ['without a session they share one command', [null, null], { ok: 'data:image/jpeg;base64,QQ' }, [undefined], 2, 0],
    [
      "in a session after an ended one each asks in its own, and the ended one's refusal breaks no card",
      ['s1', 's2'],
      { error: SESSION_ENDED_TEXT },
      ['s1', 's2'],
      1,
      1,
    ],
  ])('two cards of the same item: %s', async (_case, sessions, first, asked, shown, statusAsks) => {
    let asks = 0;
    const stop = askStatusOnRefusal(async () => void (asks += 1));
    const { container } = render(
      <>
        {sessions.map((session, index) => (
          <DriveImageSession.Provider key={index} value={session}>
            <DriveThumbnail file={photo()} />
          </DriveImageSession.Provider>
        ))}
      </>,
    );
    await flush();
    expect(shell.commands.map((c) => c.args.session)).toEqual(asked);
    await answer(0, first);
    for (let index = 1; index < pending.length; index += 1) await answer(index, { ok: 'data:image/jpeg;base64,QQ' });
    expect(screen.getAllByRole('img', { name: 'Đà Lạt.jpg' })).toHaveLength(shown);
    stop();
    // A card refused for its ended session shows no failure: it stays on the shimmer until the
    // status asked for brings the view of the session that follows.
    expect(container.querySelectorAll('.thumb-skeleton')).toHaveLength(sessions.length - shown);
    expect(asks).toBe(statusAsks);
  });

  it('waits until the card comes within 200 px of the viewport', async () => {
    const observers: Array<{ callback: IntersectionObserverCallback; margin?: string; disconnected: boolean }> = [];
    class FakeObserver {
      record: (typeof observers)[number];
      constructor(callback: IntersectionObserverCallback, options?: IntersectionObserverInit) {
        this.record = { callback, margin: options?.rootMargin, disconnected: false };
        observers.push(this.record);
      }
      observe() {}
      disconnect() {
        this.record.disconnected = true;
      }
    }
    (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver = FakeObserver;
    render(<DriveThumbnail file={photo()} />);
    await flush();
    expect(shell.commands).toEqual([]);
    expect(observers[0].margin).toBe('200px');
    act(() => {
      observers[0].callback([{ isIntersecting: true } as IntersectionObserverEntry], {} as IntersectionObserver);
    });
    await flush();
    expect(observers[0].disconnected).toBe(true);
    expect(shell.commands.map((c) => c.args.fileId)).toEqual(['p1']);
  });

  it('drops an answer for the item shown before a reset', async () => {
    const { container, rerender } = render(<DriveThumbnail file={photo()} />);
    await flush();
    rerender(<DriveThumbnail file={photo({ id: 'p2', name: 'Huế.jpg' })} />);
    await flush();
    await answer(0, { ok: 'data:image/jpeg;base64,OLD' });
    expect(container.querySelector('.drive-card-img')).toBeNull();
    await answer(1, { ok: 'data:image/jpeg;base64,NEW' });
    expect(screen.getByRole('img', { name: 'Huế.jpg' }).getAttribute('src')).toBe('data:image/jpeg;base64,NEW');
  });
});

describe('LocalThumbnail', () => {
  const entry = (name: string, fields: Partial<LocalEntry> = {}): LocalEntry => ({
    name,
    path: `/home/an/Ảnh/${name}`,
    size: 5000,
    modifiedMs: null,
    isDir: false,
    key: `/home/an/Ảnh/${name}`,
    lossy: false,
    ...fields,
  });

  it('shows the image reduced in the page, with lazy and asynchronous hints', async () => {
    const { container } = render(<LocalThumbnail entry={entry('biển.png')} />);
    await flush();
    expect(container.querySelector('.thumb-skeleton')?.getAttribute('aria-hidden')).toBe('true');
    expect(shell.commands[0]).toEqual({ cmd: 'get_local_image_preview', args: { path: '/home/an/Ảnh/biển.png' } });
    await answer(0, { ok: imageDataUrl('png', 1440, 720) });
    await flush();
    const image = screen.getByRole('img', { name: 'biển.png' });
    expect(image.getAttribute('src')).toBe('data:image/jpeg;canvas=360x180;q=0.76,BBBB');
    expect(image.getAttribute('loading')).toBe('lazy');
    expect(image.getAttribute('decoding')).toBe('async');
  });

  it.each([
    [entry('Ảnh', { isDir: true }), 'Thư mục', 'folder'],
    [entry('photo.'), 'FILE', 'file'],
    [entry('lớn.png', { size: 16 * 1024 * 1024 }), 'PNG', 'image'],
    [entry('main.ts'), 'TS', 'video'],
  ])('never loads %o', async (item, label, tone) => {
    const { container } = render(<LocalThumbnail entry={item} />);
    await flush();
    expect(shell.commands).toEqual([]);
    expect(preview(container).classList.contains(`tone-${tone}`)).toBe(true);
    expect(container.querySelector('.drive-card-badge')?.textContent).toBe(label);
  });
});
