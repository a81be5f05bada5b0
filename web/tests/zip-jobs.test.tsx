import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ZipProgress, ZipStatus } from '../src/lib/types';
import { useZipJobs } from '../src/views/zip/useZipJobs';
import { ZipJobStack } from '../src/views/zip/ZipJobStack';
import { installNativeShell, type NativeShell } from './nativeShell';

let shell: NativeShell;
let reloads: string[];

beforeEach(() => {
  vi.useFakeTimers();
  reloads = [];
  shell = installNativeShell(() => ({ ok: null }));
});

afterEach(() => {
  cleanup();
  shell.uninstall();
  vi.useRealTimers();
});

// The root's use of the two parts: the hook's jobs shown by the stack.
function Host({ label }: { label: string }) {
  const zip = useZipJobs(() => reloads.push(label));
  return (
    <>
      <output data-testid="compressing">{zip.compressingCount}</output>
      <ZipJobStack zipJobs={zip} />
    </>
  );
}

function progress(fields: Partial<ZipProgress> = {}): ZipProgress {
  return {
    jobId: 'job-1',
    archiveName: 'Ảnh chuyến đi.zip',
    status: 'compressing',
    processedBytes: 1_572_864,
    totalBytes: 3_145_728,
    currentFile: 'Đà Lạt/IMG_0001.jpg',
    filesDone: 3,
    totalFiles: 12,
    error: null,
    keepLocalCopy: false,
    localDir: null,
    ...fields,
  };
}

const emit = (payload: ZipProgress) =>
  act(() => window.__ZEPHLANE_DISPATCH__!({ event: 'zip:progress', payload }));
const elapse = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
const cards = () => [...document.querySelectorAll('.zip-progress-card')].map((card) => card.className);

describe('zip job cards', () => {
  it('shows a running job with its files, sizes and current file, and cancels it by id', async () => {
    render(<Host label="reload" />);
    emit(progress());
    expect(cards()).toEqual(['zip-progress-card is-compressing']);
    expect(document.querySelector('.zip-progress-badge')?.textContent).toBe('Đang nén ngầm...');
    expect(document.querySelector('.zip-progress-meta')?.textContent).toBe('3/12 tệp • 1.5 MB / 3.0 MB (50.0%)Hủy nén');
    expect(document.querySelector('.zip-progress-file')?.textContent).toBe('Đang xử lý: Đà Lạt/IMG_0001.jpg');
    expect(screen.getByTestId('compressing').textContent).toBe('1');

    fireEvent.click(screen.getByRole('button', { name: 'Hủy nén' }));
    await act(async () => undefined);
    expect(shell.commands).toEqual([{ cmd: 'cancel_zip_job', args: { jobId: 'job-1' } }]);
    expect(cards()).toEqual(['zip-progress-card is-compressing']);
  });

  it.each<[ZipStatus, number | null, string[], string]>([
    ['completed', 4500, ['reload'], 'Đã đẩy vào hàng đợi Upload'],
    ['cancelled', 2500, [], 'Đã hủy nén'],
    ['failed', null, [], 'Nén thất bại'],
  ])('a %s job: card removed after %s ms, reloads %j', (status, delay, expectedReloads, badge) => {
    render(<Host label="reload" />);
    emit(progress());
    emit(progress({ status, error: status === 'failed' ? 'Không đủ dung lượng đĩa' : null }));
    expect(document.querySelector('.zip-progress-badge')?.textContent).toBe(badge);
    expect(screen.getByTestId('compressing').textContent).toBe('0');
    expect(reloads).toEqual(expectedReloads);

    elapse((delay ?? 60_000) - 1);
    expect(cards()).toEqual([`zip-progress-card is-${status}`]);
    elapse(1);
    expect(cards()).toEqual(delay === null ? [`zip-progress-card is-${status}`] : []);
    expect(reloads).toEqual(expectedReloads);
  });

  it('keeps a failed card with its error until it is closed', () => {
    render(<Host label="reload" />);
    emit(progress({ status: 'failed', error: 'Không đủ dung lượng đĩa' }));
    expect(document.querySelector('.zip-progress-err')?.textContent).toBe('Không đủ dung lượng đĩa');
    expect(document.querySelector('.zip-progress-track')).toBeNull();
    elapse(600_000);
    fireEvent.click(screen.getByRole('button', { name: 'Đóng thông báo nén ZIP' }));
    expect(document.querySelector('.zip-progress-stack')).toBeNull();
  });

  it('restarts the timer on a repeated final event and keeps cards in order of first appearance', () => {
    render(<Host label="reload" />);
    emit(progress({ jobId: 'a', archiveName: 'a.zip' }));
    emit(progress({ jobId: 'b', archiveName: 'b.zip' }));
    emit(progress({ jobId: 'a', archiveName: 'a.zip', status: 'cancelled' }));
    elapse(2000);
    emit(progress({ jobId: 'a', archiveName: 'a.zip', status: 'cancelled' }));
    elapse(2000);
    const names = () => [...document.querySelectorAll('.zip-progress-name')].map((n) => n.textContent);
    expect(names()).toEqual(['a.zip', 'b.zip']);
    elapse(500);
    expect(names()).toEqual(['b.zip']);
  });

  it.each<[ZipStatus, number]>([
    ['compressing', 0],
    ['completed', 100],
  ])('a job of 0 bytes that is %s fills %s', (status, width) => {
    render(<Host label="reload" />);
    emit(progress({ status, processedBytes: 0, totalBytes: 0, totalFiles: 0 }));
    expect(parseFloat((document.querySelector('.zip-progress-fill') as HTMLElement).style.width)).toBe(width);
    if (status === 'compressing') {
      expect(document.querySelector('.zip-progress-meta')?.textContent).toBe('0 B / 0 B (0.0%)Hủy nén');
    }
  });

  it('clears pending timers at unmount', () => {
    const { unmount } = render(<Host label="reload" />);
    emit(progress({ status: 'completed' }));
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
