// The page's entry (main.tsx) as the document runs it: it mounts the application into #root.
// The first mount runs its effects at once, so the start-up commands leave before the first frame
// is drawn, and page ready follows from that frame. In a file of its own: the mounted page stays,
// and its listeners live in the bridge's module state.
import { act } from '@testing-library/react';
import { beforeAll, expect, it } from 'vitest';
import { installDialogPlatform } from './dialogPlatform';
import { installNativeShell } from './nativeShell';
import { appSettings, authStatus } from './records';

beforeAll(installDialogPlatform);

it('sends the start-up commands while it mounts, and page ready from the next frame', async () => {
  const shell = installNativeShell(({ cmd }) => {
    if (cmd === 'get_auth_status') return { ok: authStatus() };
    if (cmd === 'get_settings') return { ok: appSettings() };
    if (cmd === 'list_transfers') return { ok: [] };
    return { ok: null };
  });
  const root = document.createElement('div');
  root.id = 'root';
  document.body.append(root);
  const sent = () => shell.commands.map(({ cmd }) => cmd);

  await act(async () => {
    await import('../src/main');
    // Read as soon as the module has run: nothing else has had a turn yet.
    expect(root.querySelector('.app-shell')).not.toBeNull();
    expect(sent()).toEqual(expect.arrayContaining(['get_auth_status', 'get_settings', 'list_transfers']));
    expect(sent()).not.toContain('shell:page_ready');
  });

  await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
  expect(sent().filter((cmd) => cmd === 'shell:page_ready')).toHaveLength(1);
});
