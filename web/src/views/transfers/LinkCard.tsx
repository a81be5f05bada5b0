// The link card of the transfers view: downloads from pasted Drive links or ids (into the settings'
// download folder or a folder picked for this link) and the buttons that pick local files or
// folders to upload into My Drive. The view owns the input, busy and success state.
import { Download, FileUp, Folder, FolderUp, Link } from 'lucide-react';
import { memo, type FormEvent } from 'react';

export interface LinkCardProps {
  isDragging: boolean;
  busy: boolean;
  input: string;
  success: string | null;
  onInputChange: (text: string) => void;
  /** Starts the link download; `pickTarget` asks for the folder first. */
  onDownload: (pickTarget: boolean) => void;
  onPickUpload: (folders: boolean) => void;
}

export const LinkCard = memo(function LinkCard({
  isDragging,
  busy,
  input,
  success,
  onInputChange,
  onDownload,
  onPickUpload,
}: LinkCardProps) {
  const blank = input.trim() === '';
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onDownload(false);
  };
  return (
    <section className={`link-download-card${isDragging ? ' dragging' : ''}`}>
      <div className="link-download-header">
        <span className="link-icon-badge">
          <Link size={15} aria-hidden="true" />
        </span>
        <div className="link-download-titles">
          <div className="dropzone-title">Tải nhanh từ link Google Drive</div>
          <div className="dropzone-hint">
            Dán link file, thư mục hoặc Docs/Sheets/Slides (nhiều link cách nhau bởi dấu phẩy / khoảng trắng)
          </div>
        </div>
        <div className="link-header-actions">
          <button
            type="button"
            className="btn btn-sm"
            title="Chọn tệp từ máy tính để tải lên My Drive"
            onClick={() => onPickUpload(false)}
          >
            <FileUp size={14} aria-hidden="true" />
            Tải tệp
          </button>
          <button
            type="button"
            className="btn btn-sm"
            title="Chọn thư mục từ máy tính để tải lên My Drive"
            onClick={() => onPickUpload(true)}
          >
            <FolderUp size={14} aria-hidden="true" />
            Tải thư mục
          </button>
        </div>
      </div>
      <form className="link-download-form" onSubmit={submit}>
        <input
          type="text"
          className="text-input link-download-input"
          aria-label="Link hoặc ID Google Drive cần tải"
          placeholder="https://drive.google.com/file/d/... hoặc link thư mục..."
          value={input}
          disabled={busy}
          onChange={(event) => onInputChange(event.target.value)}
        />
        <button type="submit" className="btn btn-primary btn-sm link-submit-btn" disabled={busy || blank}>
          <Download size={14} aria-hidden="true" />
          {busy ? 'Đang lấy...' : 'Tải ngay'}
        </button>
        <button
          type="button"
          className="btn btn-sm btn-icon"
          title="Chọn thư mục lưu riêng cho link này"
          aria-label="Chọn thư mục lưu riêng cho link này"
          disabled={busy || blank}
          onClick={() => onDownload(true)}
        >
          <Folder size={14} aria-hidden="true" />
        </button>
      </form>
      {success !== null ? (
        <div className="link-download-success" role="status">
          {success}
        </div>
      ) : null}
    </section>
  );
});
