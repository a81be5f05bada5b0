// The web engine's image decoding and canvas drawing, which jsdom lacks, as a stand-in below our
// code (like nativeShell.ts for the desktop shell). A data URL of the form
// "data:image/<type>;size=<w>x<h>,..." decodes to an image of that size; "broken" in the URL makes
// the decode fail. Bitmap decoding of files reads a leading "size=<w>x<h>" from the file. Canvases draw and encode into a readable text "data:image/jpeg;canvas=<w>x<h>;q=<quality>".

export interface ImagePlatform {
  /** Every drawImage call: the target canvas size and the destination rectangle. */
  draws: Array<{ canvas: [number, number]; rect: number[] }>;
  /** When set, canvases have no 2-D context. */
  noContext: boolean;
  /** When set, the encoder produces only PNG. */
  pngOnly: boolean;
  uninstall(): void;
}

export function imageDataUrl(type: string, width: number, height: number, tag = ''): string {
  return `data:image/${type};size=${width}x${height}${tag ? `;tag=${tag}` : ''},AAAA`;
}

export function installImagePlatform(): ImagePlatform {
  const originalImage = globalThis.Image;
  const proto = HTMLCanvasElement.prototype as unknown as Record<string, unknown>;
  const originalGetContext = proto.getContext;
  const originalToDataUrl = proto.toDataURL;
  const platform: ImagePlatform = {
    draws: [],
    noContext: false,
    pngOnly: false,
    uninstall() {
      globalThis.Image = originalImage;
      window.Image = originalImage;
      proto.getContext = originalGetContext;
      proto.toDataURL = originalToDataUrl;
      delete (globalThis as { createImageBitmap?: unknown }).createImageBitmap;
    },
  };

  class FakeImage {
    naturalWidth = 0;
    naturalHeight = 0;
    width = 0;
    height = 0;
    decoding = 'auto';
    complete = false;
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    private source = '';
    get src(): string {
      return this.source;
    }
    set src(value: string) {
      this.source = value;
      const size = /;size=(\d+)x(\d+)/.exec(value);
      queueMicrotask(() => {
        if (!size || value.includes('broken')) {
          this.onerror?.();
          return;
        }
        this.naturalWidth = Number(size[1]);
        this.naturalHeight = Number(size[2]);
        this.complete = true;
        this.onload?.();
      });
    }
  }
  globalThis.Image = FakeImage as unknown as typeof Image;
  window.Image = globalThis.Image;

  proto.getContext = function getContext(this: HTMLCanvasElement) {
    if (platform.noContext) return null;
    const canvas = this;
    return {
      imageSmoothingEnabled: false,
      imageSmoothingQuality: 'low',
      drawImage(_source: unknown, ...rect: number[]) {
        platform.draws.push({ canvas: [canvas.width, canvas.height], rect });
      },
    };
  };
  proto.toDataURL = function toDataURL(this: HTMLCanvasElement, type?: string, quality?: number) {
    const kind = platform.pngOnly || type !== 'image/jpeg' ? 'png' : 'jpeg';
    return `data:image/${kind};canvas=${this.width}x${this.height};q=${quality ?? ''},BBBB`;
  };
  // Files decode by their leading text "size=<w>x<h>"; anything else is undecodable.
  (globalThis as { createImageBitmap?: unknown }).createImageBitmap = async (blob: Blob) => {
    const head = await new Promise<string>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.readAsText(blob.slice(0, 64));
    });
    const size = /^size=(\d+)x(\d+)/.exec(head);
    if (!size) throw new Error('undecodable');
    return { width: Number(size[1]), height: Number(size[2]), close() {} };
  };
  return platform;
}
