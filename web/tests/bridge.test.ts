import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  NO_BRIDGE_MESSAGE,
  appVersion,
  exitApp,
  invoke,
  listen,
  markPageReady,
  openDialog,
  openUrl,
  resetKeptAnswers,
  restartApp,
  setWindowTheme,
  startDragging,
  toggleMaximize,
} from '../src/lib/bridge';
import { installNativeShell, type NativeShell } from './nativeShell';

let shell: NativeShell | null = null;

afterEach(() => {
  resetKeptAnswers();
  shell?.uninstall();
  shell = null;
  vi.restoreAllMocks();
});

describe('command replies', () => {
  it.each([
    ['a value', '{"ok":{"downloadStreams":8}}', { downloadStreams: 8 }],
    ['null', '{"ok":null}', null],
    ['a list', '{"ok":[1,2]}', [1, 2]],
    ['a text', '{"ok":"0.2.1"}', '0.2.1'],
  ])('"ok" with %s resolves with the value', async (_name, reply, value) => {
    shell = installNativeShell(() => reply);
    await expect(invoke('get_settings')).resolves.toEqual(value);
  });

  it('"error" rejects with the plain display text', async () => {
    shell = installNativeShell(() => ({ error: 'Command nope not found' }));
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
  });

  it.each([
    ['text that is not JSON', 'Internal <b>error</b>'],
    ['a JSON list', '[1,2]'],
    ['an object with neither key', '{"value":1}'],
    ['JSON null', 'null'],
  ])('a garbled reply (%s) rejects with a text naming the reply', async (_name, reply) => {
    shell = installNativeShell(() => reply);
    const rejection = await invoke('get_settings').catch((reason: unknown) => reason);
    expect(typeof rejection).toBe('string');
    expect(rejection).toContain('không đúng định dạng');
    expect(rejection).toContain(reply);
  });

  it('a refused message rejects with the refusal text', async () => {
    shell = installNativeShell(() => Promise.reject(new Error('shell operation `shell:spawn` is not allowed')));
    await expect(invoke('shell:spawn')).rejects.toBe('shell operation `shell:spawn` is not allowed');
  });

  it('without the shell every command rejects with a clear text', async () => {
    await expect(invoke('get_settings')).rejects.toBe(NO_BRIDGE_MESSAGE);
  });

  it('the command layer is reachable for test automation', async () => {
    shell = installNativeShell(({ cmd }) => ({ ok: cmd }));
    await expect(window.__ZEPHLANE__!.invoke('list_transfers')).resolves.toBe('list_transfers');
    expect(shell.texts).toEqual(['{"cmd":"list_transfers","args":{}}']);
  });
});

describe('large answers, tagged', () => {
  const listing = (n: number) => ({ ok: [{ name: `tệp ${n}` }], tag: `t${n}` });

  it('a repeated message names the tag it holds, and an unchanged answer is the value kept', async () => {
    const replies: unknown[] = [listing(1), { same: 't1' }, { same: 't1' }];
    shell = installNativeShell(() => replies.shift());
    const first = await invoke('list_local_files', { path: '/a' });
    const again = await invoke('list_local_files', { path: '/a' });
    expect(again).toBe(first);
    await expect(invoke('list_local_files', { path: '/a' })).resolves.toBe(first);
    expect(shell.texts).toEqual([
      '{"cmd":"list_local_files","args":{"path":"/a"}}',
      '{"cmd":"list_local_files","args":{"path":"/a"},"known":"t1"}',
      '{"cmd":"list_local_files","args":{"path":"/a"},"known":"t1"}',
    ]);
  });

  it('holds a tag per message text: other arguments name none', async () => {
    shell = installNativeShell(() => listing(1));
    await invoke('list_local_files', { path: '/a' });
    await invoke('list_local_files', { path: '/b' });
    expect(shell.texts[1]).toBe('{"cmd":"list_local_files","args":{"path":"/b"}}');
  });

  it.each([
    ['an untagged answer', { ok: [] }, undefined],
    ['a new tag', listing(2), 't2'],
    ['an error', { error: 'Không đọc được thư mục' }, 't1'],
  ])('after %s the next message names the tag still held', async (_name, reply, tag) => {
    const replies: unknown[] = [listing(1), reply];
    shell = installNativeShell(() => replies.shift() ?? { ok: null });
    await invoke('list_local_files', { path: '/a' });
    await invoke('list_local_files', { path: '/a' }).catch(() => undefined);
    await invoke('list_local_files', { path: '/a' });
    expect(shell.commands[2]).toEqual(
      tag === undefined
        ? { cmd: 'list_local_files', args: { path: '/a' } }
        : { cmd: 'list_local_files', args: { path: '/a' }, known: tag },
    );
  });

  it('keeps the last four messages\' answers', async () => {
    shell = installNativeShell(({ args }) => listing(Number(args.n)));
    for (const n of [1, 2, 3, 4, 5]) await invoke('list_local_files', { n });
    await invoke('list_local_files', { n: 1 });
    await invoke('list_local_files', { n: 5 });
    expect(shell.commands.slice(5).map((command) => (command as { known?: string }).known)).toEqual([undefined, 't5']);
  });

  it('an unchanged answer matches the tag its own message named, whatever came back meanwhile', async () => {
    shell = installNativeShell(() => listing(1));
    const first = await invoke('list_local_files', { path: '/a' });
    const held: Array<(reply: unknown) => void> = [];
    shell.uninstall();
    shell = installNativeShell(() => new Promise((resolve) => held.push(resolve)));
    const changed = invoke('list_local_files', { path: '/a' });
    const unchanged = invoke('list_local_files', { path: '/a' });
    held[0](listing(2));
    await changed;
    held[1]({ same: 't1' });
    await expect(unchanged).resolves.toBe(first);
  });

  it('"same" with a tag the message did not name is a garbled reply', async () => {
    shell = installNativeShell(() => ({ same: 't9' }));
    await expect(invoke('list_local_files', { path: '/a' })).rejects.toContain('không đúng định dạng');
  });
});

describe('events from the shell', () => {
  const dispatch = (envelope: unknown) => window.__ZEPHLANE_DISPATCH__!(envelope);

  it('fan out to every listener of that name only, until each unlistens', async () => {
    const first: unknown[] = [];
    const second: unknown[] = [];
    const other: unknown[] = [];
    const unlistenFirst = await listen('transfer:stats', (e) => first.push(e));
    const unlistenSecond = await window.__ZEPHLANE__!.listen('transfer:stats', (e) => second.push(e.payload));
    const unlistenOther = await listen('zip:progress', (e) => other.push(e));

    dispatch({ event: 'transfer:stats', payload: { queuedCount: 2 } });
    unlistenFirst();
    unlistenFirst();
    dispatch({ event: 'transfer:stats', payload: { queuedCount: 3 } });

    expect(first).toEqual([{ event: 'transfer:stats', payload: { queuedCount: 2 } }]);
    expect(second).toEqual([{ queuedCount: 2 }, { queuedCount: 3 }]);
    expect(other).toEqual([]);
    unlistenSecond();
    unlistenOther();
  });

  it('a throwing handler or one that unlistens mid-delivery spoils no other', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const seen: string[] = [];
    await listen('transfer:update', () => {
      throw new Error('view bug');
    });
    const unlistenSelf: { fn?: () => void } = {};
    unlistenSelf.fn = await listen('transfer:update', () => {
      seen.push('self');
      unlistenSelf.fn!();
    });
    await listen('transfer:update', () => seen.push('last'));

    dispatch({ event: 'transfer:update', payload: {} });
    dispatch({ event: 'transfer:update', payload: {} });

    expect(seen).toEqual(['self', 'last', 'last']);
    expect(console.error).toHaveBeenCalled();
  });

  it('accepts the envelope as JSON text and ignores malformed ones', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const payloads: unknown[] = [];
    await listen('shell:drag-drop', (e) => payloads.push(e.payload));
    const drop = { type: 'drop', paths: ['/home/an/ảnh.png'], position: { x: 10, y: 20 } };

    dispatch(JSON.stringify({ event: 'shell:drag-drop', payload: drop }));
    dispatch('{not json');
    dispatch(null);
    dispatch({ payload: drop });
    dispatch({ event: 'shell:drag-drop' });

    expect(payloads).toEqual([drop, null]);
  });
});

describe('page ready', () => {
  it('is sent once, however often the page says it', async () => {
    shell = installNativeShell();
    await Promise.all([markPageReady(), markPageReady()]);
    await markPageReady();
    expect(shell.commands).toEqual([{ cmd: 'shell:page_ready', args: {} }]);
  });
});

describe('shell operations', () => {
  it.each([
    ['openDialog()', () => openDialog(), 'shell:dialog_open', {}],
    [
      'openDialog(folders)',
      () => openDialog({ directory: true, multiple: true, title: 'Chọn thư mục', defaultPath: '/home/an' }),
      'shell:dialog_open',
      { directory: true, multiple: true, title: 'Chọn thư mục', defaultPath: '/home/an' },
    ],
    ['openUrl', () => openUrl('https://drive.google.com/drive/shared-with-me'), 'shell:open_url', {
      url: 'https://drive.google.com/drive/shared-with-me',
    }],
    ['appVersion', () => appVersion(), 'shell:app_version', {}],
    ['setWindowTheme(dark)', () => setWindowTheme('dark'), 'shell:set_theme', { theme: 'dark' }],
    ['setWindowTheme(null)', () => setWindowTheme(null), 'shell:set_theme', { theme: null }],
    ['startDragging', () => startDragging(), 'shell:start_dragging', {}],
    ['toggleMaximize', () => toggleMaximize(), 'shell:toggle_maximize', {}],
    ['restartApp', () => restartApp(), 'shell:restart', {}],
    ['exitApp()', () => exitApp(), 'shell:exit', { code: 0 }],
    ['exitApp(3)', () => exitApp(3), 'shell:exit', { code: 3 }],
  ])('%s posts its operation', async (_name, call, cmd, args) => {
    shell = installNativeShell();
    await call();
    expect(shell.commands).toStrictEqual([{ cmd, args }]);
  });
});
