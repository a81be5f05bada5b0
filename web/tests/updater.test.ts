// The update flow against a scripted shell: checks (automatic and manual), the download's
// progress arithmetic, install, restart and failures, through the real bridge and event layer.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AUTO_CHECK_DELAY_MS, createUpdater, type Updater } from '../src/views/update/updater';
import { downloadPercent, type UpdaterModel } from '../src/views/update/updaterModel';
import { installNativeShell, type NativeShell, type PostedCommand } from './nativeShell';

let shell: NativeShell | null = null;

afterEach(() => {
  shell?.uninstall();
  shell = null;
  vi.useRealTimers();
});

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

const handle = (version: string, notes: string | null = 'feat: mới') => ({
  version,
  currentVersion: '0.2.1',
  date: '2026-12-14T12:00:00Z',
  notes,
});

interface Deferred {
  resolve: (reply: unknown) => void;
}

/** A shell whose replies come from `replies` by command; a function reply is called each time. */
function startShell(replies: Record<string, unknown>): NativeShell {
  shell = installNativeShell((command: PostedCommand) => {
    const reply = replies[command.cmd];
    if (typeof reply === 'function') return (reply as (c: PostedCommand) => unknown)(command);
    return reply ?? { error: `Command ${command.cmd} not found` };
  });
  return shell;
}

const sent = (cmd: string) => shell!.commands.filter((command) => command.cmd === cmd);

function progress(payload: unknown): void {
  window.__ZEPHLANE_DISPATCH__!({ event: 'shell:update-progress', payload });
}

const view = (updater: Updater) => {
  const { status, availableVersion, modalOpen, error, progressPct } = updater.getModel();
  return { status, availableVersion, modalOpen, error, progressPct };
};

/** An updater that has found 0.3.0 with an install the test finishes by hand. */
async function foundWithPendingInstall(): Promise<{ updater: Updater; finish: Deferred; installs: PostedCommand[] }> {
  const installs: PostedCommand[] = [];
  const finish: Deferred = { resolve: () => undefined };
  startShell({
    'shell:updater_check': { ok: handle('0.3.0') },
    'shell:updater_install': (command: PostedCommand) => {
      installs.push(command);
      return new Promise((resolve) => {
        finish.resolve = resolve;
      });
    },
    'shell:restart': { ok: null },
  });
  const updater = createUpdater();
  await updater.checkForUpdates(true);
  return { updater, finish, installs };
}

describe('downloadPercent', () => {
  it.each([
    [0, 1000, 0],
    [125, 1000, 13], // 12.5 rounds up
    [1, 200, 1], // 0.5 rounds up
    [1, 201, 0],
    [995, 1000, 100], // 99.5
    [994, 1000, 99],
    [1500, 1000, 100], // more than announced stays at 100
    [5, 0, 0], // no total
    [2 ** 40, 2 ** 41, 50], // large files stay exact
  ])('%d of %d bytes is %d %%', (received, total, pct) => {
    expect(downloadPercent(received, total)).toBe(pct);
  });
});

describe('checking', () => {
  it('an automatic discovery opens the dialog once per version; a manual check always does', async () => {
    let answer: unknown = { ok: handle('0.3.0') };
    startShell({ 'shell:updater_check': () => answer });
    const updater = createUpdater();

    await updater.checkForUpdates();
    expect(view(updater)).toEqual({ status: 'available', availableVersion: '0.3.0', modalOpen: true, error: null, progressPct: 0 });
    updater.closeModal();

    await updater.checkForUpdates(false);
    expect(view(updater)).toMatchObject({ status: 'available', modalOpen: false });

    await updater.checkForUpdates(true);
    expect(view(updater).modalOpen).toBe(true);
    updater.closeModal();

    answer = { ok: handle('0.3.1') };
    await updater.checkForUpdates(false);
    expect(view(updater)).toMatchObject({ availableVersion: '0.3.1', modalOpen: true });
  });

  it('a new discovery brings a put-off banner back and carries notes and date', async () => {
    startShell({ 'shell:updater_check': { ok: { ...handle('0.3.0', null), date: null } } });
    const updater = createUpdater();
    updater.dismissBanner();
    await updater.checkForUpdates(true);
    expect(updater.getModel()).toMatchObject({ dismissed: false, releaseNotes: null, releaseDate: null });
  });

  it.each([
    ['nothing found, automatic', { ok: null }, false, 'idle', null, null],
    ['nothing found, manual', { ok: null }, true, 'up-to-date', null, null],
    ['failed, automatic (silent)', { error: 'Không kết nối được máy chủ cập nhật' }, false, 'idle', null, '0.3.0'],
    ['failed, manual', { error: 'Không kết nối được máy chủ cập nhật' }, true, 'error', 'Không kết nối được máy chủ cập nhật', '0.3.0'],
    ['an answer without a version counts as nothing', { ok: { notes: 'x' } }, true, 'up-to-date', null, null],
  ])('%s', async (_case, reply, manual, status, error, kept) => {
    let answer: unknown = { ok: handle('0.3.0') };
    startShell({ 'shell:updater_check': () => answer });
    const updater = createUpdater();
    await updater.checkForUpdates(true);
    updater.closeModal();

    answer = reply;
    await updater.checkForUpdates(manual);
    // A failed check keeps what the last successful one found; finding nothing forgets it.
    expect(view(updater)).toMatchObject({ status, error, availableVersion: kept });
    if (kept === null) expect(updater.getModel()).toMatchObject({ releaseNotes: null, releaseDate: null, handle: null });
  });

  it('a check started while one runs is not sent', async () => {
    startShell({ 'shell:updater_check': () => new Promise((resolve) => setTimeout(() => resolve({ ok: null }), 0)) });
    const updater = createUpdater();
    const first = updater.checkForUpdates(true);
    expect(updater.getModel().status).toBe('checking');
    await updater.checkForUpdates(true);
    await first;
    expect(sent('shell:updater_check')).toHaveLength(1);
    expect(updater.getModel()).toMatchObject({ status: 'up-to-date', busy: false });
  });
});

describe('installing', () => {
  it('an unknown size keeps 0 % until the download ends, then 100 % and installing; then restarts', async () => {
    const { updater, finish, installs } = await foundWithPendingInstall();
    const install = updater.installUpdate();
    await flush();
    expect(installs.map((command) => command.args)).toEqual([{ version: '0.3.0' }]);
    expect(view(updater)).toMatchObject({ status: 'downloading', progressPct: 0 });

    const seen: Array<Pick<UpdaterModel, 'status' | 'progressPct'>> = [];
    for (const payload of [{ kind: 'started', total: null }, { kind: 'chunk', bytes: 4096 }, { kind: 'chunk', bytes: 9000 }, { kind: 'finished' }]) {
      progress(payload);
      const { status, progressPct } = updater.getModel();
      seen.push({ status, progressPct });
    }
    expect(seen).toEqual([
      { status: 'downloading', progressPct: 0 },
      { status: 'downloading', progressPct: 0 },
      { status: 'downloading', progressPct: 0 },
      { status: 'installing', progressPct: 100 },
    ]);
    expect(sent('shell:restart')).toEqual([]);

    finish.resolve({ ok: null });
    await install;
    expect(sent('shell:restart')).toHaveLength(1);
    expect(shell!.commands.map((command) => command.cmd).slice(-2)).toEqual(['shell:updater_install', 'shell:restart']);
  });

  it('a known size gives rounded percentages, and later reports are no longer followed', async () => {
    const { updater, finish } = await foundWithPendingInstall();
    const install = updater.installUpdate();
    await flush();
    const pcts: number[] = [];
    for (const payload of [
      { kind: 'started', total: 1000 },
      { kind: 'chunk', bytes: 125 },
      { kind: 'chunk', bytes: 370 },
      { kind: 'chunk', bytes: 'x' },
      { kind: 'chunk', bytes: 600 },
    ]) {
      progress(payload);
      pcts.push(updater.getModel().progressPct);
    }
    expect(pcts).toEqual([0, 13, 50, 50, 100]);
    expect(updater.getModel().status).toBe('downloading');

    finish.resolve({ error: 'Chữ ký gói cập nhật không hợp lệ' });
    await install;
    progress({ kind: 'started', total: 10 });
    progress({ kind: 'chunk', bytes: 5 });
    expect(view(updater)).toMatchObject({ status: 'error', error: 'Chữ ký gói cập nhật không hợp lệ', progressPct: 100 });
  });

  it('after a failed install the held version can be installed again; nothing else runs meanwhile', async () => {
    const { updater, finish, installs } = await foundWithPendingInstall();
    const install = updater.installUpdate();
    await flush();
    // One busy flag for everything.
    await updater.installUpdate();
    await updater.checkForUpdates(true);
    expect(installs).toHaveLength(1);
    expect(sent('shell:updater_check')).toHaveLength(1);

    finish.resolve({ error: 'Hết dung lượng đĩa' });
    await install;
    expect(updater.getModel()).toMatchObject({ status: 'error', error: 'Hết dung lượng đĩa', busy: false, availableVersion: '0.3.0' });

    const retry = updater.installUpdate();
    await flush();
    expect(installs.map((command) => command.args)).toEqual([{ version: '0.3.0' }, { version: '0.3.0' }]);
    expect(view(updater)).toMatchObject({ status: 'downloading', error: null, progressPct: 0 });
    finish.resolve({ ok: null });
    await retry;
    expect(sent('shell:restart')).toHaveLength(1);
  });

  it('does nothing before a check has found a version', async () => {
    startShell({ 'shell:updater_check': { ok: null } });
    const updater = createUpdater();
    await updater.checkForUpdates(true);
    await updater.installUpdate();
    expect(sent('shell:updater_install')).toEqual([]);
    expect(updater.getModel().status).toBe('up-to-date');
  });
});

describe('start', () => {
  it('asks the version and the host, and checks once, 2500 ms after the start', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    startShell({
      'shell:app_version': { ok: '0.2.1' },
      'shell:updater_host': { ok: 'cap-nhat.zephlane.app' },
      'shell:updater_check': { ok: null },
    });
    const updater = createUpdater();
    // React's strict mode starts, stops and starts again.
    updater.start()();
    const stop = updater.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(updater.getModel()).toMatchObject({ currentVersion: '0.2.1', updateHost: 'cap-nhat.zephlane.app' });

    await vi.advanceTimersByTimeAsync(AUTO_CHECK_DELAY_MS - 1);
    expect(sent('shell:updater_check')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent('shell:updater_check')).toHaveLength(1);
    expect(updater.getModel().status).toBe('idle');

    stop();
    updater.start();
    await vi.advanceTimersByTimeAsync(AUTO_CHECK_DELAY_MS * 2);
    expect(sent('shell:updater_check')).toHaveLength(1);
  });

  it('keeps the fallbacks when the shell cannot say', async () => {
    startShell({ 'shell:app_version': { error: 'x' }, 'shell:updater_host': { ok: '' } });
    const updater = createUpdater();
    const stop = updater.start();
    await flush();
    expect(updater.getModel()).toMatchObject({ currentVersion: '0.1.0', updateHost: 'updates.zephlane.app' });
    stop();
  });
});
