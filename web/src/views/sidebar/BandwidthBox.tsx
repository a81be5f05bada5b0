// The sidebar's live bandwidth box: the protocol in use and the total upload and download speeds
// of the last statistics the engine sent.
import { formatSpeed } from '../../lib/format';
import type { TransferStats } from '../../lib/types';

export function BandwidthBox({ stats }: { stats: TransferStats }) {
  return (
    <section className="sidebar-bandwidth">
      <div className="sidebar-bandwidth-head">
        <span className="sidebar-bandwidth-title">BĂNG THÔNG TRỰC TIẾP</span>
        <span className="sidebar-protocol-pill">{stats.http3Enabled ? 'H3 QUIC / H2' : 'HTTP/2'}</span>
      </div>
      <div className="sidebar-bandwidth-row">
        <span>Upload ({stats.activeUploads})</span>
        <span className="sidebar-bandwidth-value">{formatSpeed(stats.totalUploadBps)}</span>
      </div>
      <div className="sidebar-bandwidth-row">
        <span>Download ({stats.activeDownloads})</span>
        <span className="sidebar-bandwidth-value">{formatSpeed(stats.totalDownloadBps)}</span>
      </div>
    </section>
  );
}
