// The left half of the Drive tab's split view: a browser of the user's own disk whose chosen
// entries are handed to the Drive browser for upload, zip-and-upload and folder sync.
import type { CompressUploadRequest } from '../../lib/types';

export interface LocalBrowserProps {
  targetDriveFolderName: string;
  busy: boolean;
  isActive?: boolean;
  canSyncToDrive?: boolean;
  onCurrentPathChange: (path: string) => void;
  onUploadPaths: (paths: string[]) => Promise<void>;
  onSyncFolder?: (path: string) => Promise<void>;
  onCompressAndUpload: (request: CompressUploadRequest) => Promise<void>;
}

export function LocalBrowser(props: LocalBrowserProps) {
  return <section className="local-browser" aria-label={`Máy tính → ${props.targetDriveFolderName}`} />;
}
