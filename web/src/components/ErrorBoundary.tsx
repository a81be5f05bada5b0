// Guards the page: a rendering error anywhere below replaces the page with a card that shows the
// error and offers to reload. Mounted by main.tsx around `App`.
import { Component, type ErrorInfo, type ReactNode } from 'react';

interface ErrorBoundaryProps {
  children?: ReactNode;
}

interface ErrorBoundaryState {
  error: Error | null;
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { error: null };

  static getDerivedStateFromError(error: unknown): ErrorBoundaryState {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error('Giao diện gặp lỗi', error, info.componentStack);
  }

  render() {
    const { error } = this.state;
    if (error === null) return this.props.children;
    return (
      <div
        style={{
          minHeight: '100vh',
          display: 'grid',
          placeItems: 'center',
          padding: 24,
          background: 'var(--bg-canvas)',
          color: 'var(--text-primary)',
        }}
      >
        <div
          role="alert"
          style={{
            maxWidth: 460,
            background: 'var(--bg-surface)',
            border: '1px solid var(--border-subtle)',
            borderRadius: 14,
            padding: 20,
            display: 'flex',
            flexDirection: 'column',
            gap: 12,
          }}
        >
          <strong>Giao diện gặp lỗi tạm thời</strong>
          <p className="field-desc" style={{ margin: 0, overflowWrap: 'anywhere' }}>
            {error.message}
          </p>
          <button type="button" className="btn btn-primary" onClick={() => window.location.reload()}>
            Tải lại giao diện
          </button>
        </div>
      </div>
    );
  }
}

export default ErrorBoundary;
