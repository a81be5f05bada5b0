import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { api } from '../src/lib/api';
import {
  cachedKeys,
  downscaleDataUrl,
  getDriveImagePreview,
  getDriveThumbnail,
  getLocalImagePreview,
  getLocalImageThumbnail,
  lruSet,
  resetImageCache,
  thumbnailSize,
} from '../src/lib/imageLoaders';
import type { DriveFile } from '../src/lib/types';
import { imageDataUrl, installImagePlatform, type ImagePlatform } from './imagePlatform';
import { installNativeShell, type NativeShell, type PostedCommand } from './nativeShell';

interface Pending {
  command: PostedCommand;
  resolve: (reply: unknown) => void;
}

let shell: NativeShell;
let pending: Pending[];
let platform: ImagePlatform;

/** Every command waits until the test answers it. */
function deferredShell(): void {
  pending = [];
  shell = installNativeShell(
    (command) => new Promise((resolve) => pending.push({ command, resolve })),
  );
}

function answer(key: string, reply: unknown): void {
  const index = pending.findIndex((p) => (p.command.args.fileId ?? p.command.args.path) === key);
  if (index < 0) throw new Error(`no pending command for ${key}`);
  const [entry] = pending.splice(index, 1);
  entry.resolve(reply);
}

const flush = async () => {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
};

function postedKeys(): unknown[] {
  return shell.commands.map((c) => c.args.fileId ?? c.args.path);
}

function driveFile(id: string, fields: Partial<DriveFile> = {}): DriveFile {
  return {
    id,
    name: `${id}.jpg`,
    mimeType: 'image/jpeg',
    size: 1000,
    modifiedTime: null,
    md5Checksum: null,
    thumbnailLink: null,
    isFolder: false,
    parents: ['root'],
    ...fields,
  };
}

beforeEach(() => {
  resetImageCache();
  deferredShell();
  platform = installImagePlatform();
});

afterEach(() => {
  shell.uninstall();
  platform.uninstall();
});

describe('limiter', () => {
  it('lets six image loads run; the seventh and eighth start in request order as earlier ones end', async () => {
    const ids = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'];
    const results = ids.map((id) => getDriveThumbnail(driveFile(id)));
    await flush();
    expect(postedKeys()).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);

    answer('c', { ok: 'data:image/png;base64,c' });
    await flush();
    expect(postedKeys()).toEqual(['a', 'b', 'c', 'd', 'e', 'f', 'g']);
    await expect(results[2]).resolves.toBe('data:image/png;base64,c');

    // A failure frees its slot as well.
    answer('a', { error: 'Không tải được ảnh thu nhỏ' });
    await expect(results[0]).rejects.toBe('Không tải được ảnh thu nhỏ');
    await flush();
    expect(postedKeys()).toEqual(['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h']);
  });

  it('shares the slots between Drive thumbnails and local images, while Drive previews skip the queue', async () => {
    for (const id of ['a', 'b', 'c']) void getDriveThumbnail(driveFile(id));
    for (const path of ['/p/1.png', '/p/2.png', '/p/3.png']) void getLocalImagePreview(path);
    void getLocalImageThumbnail('/p/4.png');
    void getDriveImagePreview(driveFile('big'));
    await flush();
    expect(postedKeys().sort()).toEqual(['/p/1.png', '/p/2.png', '/p/3.png', 'a', 'b', 'big', 'c']);
    answer('/p/2.png', { ok: 'data:image/png;base64,2' });
    await flush();
    expect(postedKeys().at(-1)).toBe('/p/4.png');
  });

  it('drops a waiting load once every caller sharing it gave up, and never one already running', async () => {
    const leave = (ids: string[]) => new Map(ids.map((id) => [id, new AbortController()]));
    const running = leave(['a', 'b', 'c', 'd', 'e', 'f']);
    for (const [id, caller] of running) void getDriveThumbnail(driveFile(id), caller.signal).catch(() => undefined);
    // g waits with two callers, h with one, i with one that cannot give up.
    const waiting = leave(['g', 'g2', 'h', 'i']);
    const g = getDriveThumbnail(driveFile('g'), waiting.get('g')!.signal);
    const gJoined = getDriveThumbnail(driveFile('g'), waiting.get('g2')!.signal);
    const h = getDriveThumbnail(driveFile('h'), waiting.get('h')!.signal);
    const i = getDriveThumbnail(driveFile('i'), waiting.get('i')!.signal);
    const iKept = getDriveThumbnail(driveFile('i'));
    await flush();

    running.get('a')!.abort(); // running: it finishes and is cached
    waiting.get('g')!.abort(); // g2 still wants g
    waiting.get('h')!.abort();
    waiting.get('i')!.abort();
    await expect(h).rejects.toThrow('abandoned');
    answer('a', { ok: 'data:image/png;base64,a' });
    answer('b', { ok: 'data:image/png;base64,b' });
    await flush();
    expect(postedKeys()).toEqual(['a', 'b', 'c', 'd', 'e', 'f', 'g', 'i']);
    expect(cachedKeys().driveThumbnails).toEqual(['a', 'b']);
    answer('g', { ok: 'data:image/png;base64,g' });
    answer('i', { ok: 'data:image/png;base64,i' });
    await expect(gJoined).resolves.toBe('data:image/png;base64,g');
    await expect(g).resolves.toBe('data:image/png;base64,g');
    await expect(Promise.all([i, iKept])).resolves.toEqual(['data:image/png;base64,i', 'data:image/png;base64,i']);

    // A request after an abandoned one starts afresh.
    void getDriveThumbnail(driveFile('h'));
    await flush();
    expect(postedKeys().at(-1)).toBe('h');
  });
});

describe('caches', () => {
  it('sends the command arguments the back end expects', async () => {
    void getDriveThumbnail(driveFile('x', { thumbnailLink: 'https://lh3.googleusercontent.com/t', size: 77 }));
    await flush();
    expect(shell.commands[0]).toEqual({
      cmd: 'get_drive_thumbnail',
      args: { fileId: 'x', thumbnailLink: 'https://lh3.googleusercontent.com/t', mimeType: 'image/jpeg', size: 77 },
    });
  });

  it('joins a repeated request to the load in flight and answers later ones from the cache', async () => {
    const first = getDriveThumbnail(driveFile('same'));
    const second = getDriveThumbnail(driveFile('same'));
    await flush();
    expect(postedKeys()).toEqual(['same']);
    answer('same', { ok: 'data:image/png;base64,S' });
    await expect(Promise.all([first, second])).resolves.toEqual(['data:image/png;base64,S', 'data:image/png;base64,S']);
    await expect(getDriveThumbnail(driveFile('same'))).resolves.toBe('data:image/png;base64,S');
    expect(postedKeys()).toEqual(['same']);
  });

  // Two requests for one item while the first is in flight, each in a session; then a third
  // after both answered. Loads are shared within one session only; answers are kept by item.
  it.each<[string, 'thumbnail' | 'preview', (string | null)[], number]>([
    ['thumbnails in one session', 'thumbnail', ['s1', 's1'], 1],
    ['thumbnails in two sessions', 'thumbnail', ['s1', 's2'], 2],
    ['previews in one session', 'preview', ['s1', 's1'], 1],
    ['previews in two sessions', 'preview', ['s1', 's2'], 2],
  ])('%s', async (_case, kind, sessions, sent) => {
    const file = driveFile('same');
    const load = (session: string | null) =>
      kind === 'thumbnail' ? getDriveThumbnail(file, undefined, session) : getDriveImagePreview(file, session);
    const loads = sessions.map(load);
    await flush();
    expect(shell.commands.map((c) => c.args.session)).toEqual(sessions.slice(0, sent));
    while (pending.length > 0) answer('same', { ok: 'data:image/png;base64,S' });
    await Promise.all(loads);
    await load('s3');
    expect(shell.commands).toHaveLength(sent);
  });

  it('caches nothing on failure, so the next request asks again', async () => {
    const failed = getLocalImagePreview('/p/x.png');
    await flush();
    answer('/p/x.png', { error: 'Không đọc được tệp' });
    await expect(failed).rejects.toBe('Không đọc được tệp');
    expect(cachedKeys().localPreviews).toEqual([]);
    const retry = getLocalImagePreview('/p/x.png');
    await flush();
    answer('/p/x.png', { ok: 'data:image/png;base64,X' });
    await expect(retry).resolves.toBe('data:image/png;base64,X');
    expect(postedKeys()).toEqual(['/p/x.png', '/p/x.png']);
  });

  it('evicts deleted Drive items from both Drive caches when api deletes them', async () => {
    const file = driveFile('gone');
    const thumb = getDriveThumbnail(file);
    const preview = getDriveImagePreview(file);
    await flush();
    answer('gone', { ok: 'data:image/png;base64,T' });
    answer('gone', { ok: 'data:image/png;base64,P' });
    await Promise.all([thumb, preview]);
    const deletion = api.deleteDriveFiles(['gone']);
    await flush();
    pending.shift()?.resolve({ ok: { deletedIds: ['gone'], failed: [] } });
    await deletion;
    expect(cachedKeys().driveThumbnails).toEqual([]);
    expect(cachedKeys().drivePreviews).toEqual([]);
  });
});

describe('lruSet', () => {
  it('evicts the oldest insertion beyond the bound and a read does not protect an entry', () => {
    const cache = new Map<string, string>();
    for (let i = 0; i < 400; i += 1) lruSet(cache, `k${i}`, `v${i}`, 400);
    expect(cache.get('k0')).toBe('v0');
    lruSet(cache, 'k400', 'v400', 400);
    expect(cache.has('k0')).toBe(false);
    expect(cache.has('k1')).toBe(true);
    // Re-inserting moves a key to the newest place.
    lruSet(cache, 'k2', 'v2b', 400);
    lruSet(cache, 'k401', 'v401', 400);
    lruSet(cache, 'k402', 'v402', 400);
    expect([...cache.keys()].slice(0, 2)).toEqual(['k4', 'k5']);
    expect(cache.get('k2')).toBe('v2b');
  });

  it('drops a Drive thumbnail read from the cache after 400 further loads', async () => {
    const load = async (id: string) => {
      const result = getDriveThumbnail(driveFile(id));
      await flush();
      answer(id, { ok: `data:image/png;base64,${id}` });
      return result;
    };
    await load('first');
    for (let i = 0; i < 399; i += 1) await load(`n${i}`);
    await getDriveThumbnail(driveFile('first'));
    expect(cachedKeys().driveThumbnails[0]).toBe('first');
    await load('last');
    expect(cachedKeys().driveThumbnails).not.toContain('first');
  });
});

describe('local thumbnails', () => {
  it('reduces a large local image to a 360 px JPEG without filling the preview cache', async () => {
    const thumb = getLocalImageThumbnail('/p/wide.png');
    await flush();
    answer('/p/wide.png', { ok: imageDataUrl('png', 720, 360) });
    await expect(thumb).resolves.toBe('data:image/jpeg;canvas=360x180;q=0.76,BBBB');
    expect(platform.draws).toEqual([{ canvas: [360, 180], rect: [0, 0, 360, 180] }]);
    expect(cachedKeys().localPreviews).toEqual([]);
    expect(cachedKeys().localThumbnails).toEqual(['/p/wide.png']);
  });

  it('takes the source of an image already opened in the preview without a second command', async () => {
    const preview = getLocalImagePreview('/p/big.jpg');
    await flush();
    answer('/p/big.jpg', { ok: imageDataUrl('jpeg', 1200, 3600) });
    await preview;
    await expect(getLocalImageThumbnail('/p/big.jpg')).resolves.toBe('data:image/jpeg;canvas=120x360;q=0.76,BBBB');
    expect(postedKeys()).toEqual(['/p/big.jpg']);
  });
});

describe('downscaleDataUrl', () => {
  it.each([
    ['an SVG', 'data:image/svg+xml;size=2000x2000,PHN2Zz4=', {}],
    ['a 300 × 200 image', imageDataUrl('png', 300, 200), {}],
    ['an image of exactly 360 px', imageDataUrl('png', 360, 100), {}],
    ['an image the engine cannot decode', imageDataUrl('png', 900, 900, 'broken'), {}],
    ['a canvas without a 2-D context', imageDataUrl('png', 900, 900), { noContext: true }],
    ['an engine that encodes no JPEG', imageDataUrl('png', 900, 900), { pngOnly: true }],
  ])('keeps %s unchanged', async (_case, input, settings) => {
    Object.assign(platform, settings);
    await expect(downscaleDataUrl(input)).resolves.toBe(input);
  });
});

describe('thumbnailSize', () => {
  it.each([
    [720, 360, { width: 360, height: 180 }],
    [361, 1, { width: 360, height: 1 }],
    [100, 4000, { width: 9, height: 360 }],
    [5000, 3, { width: 360, height: 1 }],
    [360, 360, null],
    [0, 0, null],
  ])('%i × %i', (width, height, expected) => {
    expect(thumbnailSize(width, height)).toEqual(expected);
  });
});
