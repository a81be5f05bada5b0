// @vitest-environment node
// The page document as the web view loads it: its head, the theme bootstrap that runs while the
// head is parsed, and the built copy whose inline script the shell hashes for its policy.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSDOM, VirtualConsole } from 'jsdom';
import { describe, expect, it } from 'vitest';

const webDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const sourceHtml = readFileSync(join(webDir, 'index.html'), 'utf8');
const distDir = join(webDir, 'dist');

/** The characters between `<script>` (no attributes) and its `</script>`. */
function inlineScripts(html: string): string[] {
  return [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((match) => match[1]);
}

interface Loaded {
  dom: JSDOM;
  errors: string[];
}

function loadPage(storage: Record<string, string>, prepare?: (window: JSDOM['window']) => void): Loaded {
  const errors: string[] = [];
  const virtualConsole = new VirtualConsole();
  virtualConsole.on('jsdomError', (error) => errors.push(String(error)));
  const dom = new JSDOM(sourceHtml, {
    // jsdom keeps no storage for custom schemes; any tuple origin behaves the same here.
    url: 'https://localhost/index.html',
    runScripts: 'dangerously',
    virtualConsole,
    beforeParse(window) {
      for (const [key, value] of Object.entries(storage)) window.localStorage.setItem(key, value);
      prepare?.(window);
    },
  });
  return { dom, errors };
}

function themeOf({ dom }: Loaded) {
  const root = dom.window.document.documentElement;
  return {
    scheme: dom.window.document.querySelector('meta[name="color-scheme"]')?.getAttribute('content'),
    palette: root.getAttribute('data-palette'),
    bg: root.style.getPropertyValue('--bg-canvas'),
    accent: root.style.getPropertyValue('--accent'),
  };
}

describe('page document', () => {
  it('has the head and body the shell and the application rely on', () => {
    const { document } = new JSDOM(sourceHtml).window;
    expect(sourceHtml.startsWith('<!doctype html>')).toBe(true);
    expect(document.documentElement.lang).toBe('vi');
    const head = [...document.head.children].map((el) => el.outerHTML.replace(/>[\s\S]*<\/script>$/, '>'));
    expect(head).toEqual([
      '<meta charset="UTF-8">',
      '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
      '<meta name="color-scheme" content="light dark">',
      '<link rel="preload" href="/fonts/ui-regular" as="font" crossorigin="">',
      '<link rel="preload" href="/fonts/ui-bold" as="font" crossorigin="">',
      '<script>',
      '<title>Zephlane — Google Drive Ziror Transfer</title>',
      '<script type="module" src="/src/main.tsx">',
    ]);
    expect(document.body.innerHTML.trim()).toBe('<div id="root"></div>');
    expect(inlineScripts(sourceHtml)).toHaveLength(1);
  });
});

describe('theme bootstrap', () => {
  const none = { scheme: 'light dark', palette: null, bg: '', accent: '' };
  it.each([
    ['nothing stored', {}, none],
    ['dark scheme', { 'color-scheme': 'dark' }, { ...none, scheme: 'dark' }],
    ['light scheme', { 'color-scheme': 'light' }, { ...none, scheme: 'light' }],
    ['unknown scheme', { 'color-scheme': 'Dark' }, none],
    ['named palette, custom colour ignored', { 'zephlane-surface-palette': 'ocean', 'zephlane-custom-bg': '#112233' }, { ...none, palette: 'ocean' }],
    ['empty palette', { 'zephlane-surface-palette': '' }, none],
    ['custom palette and colour', { 'zephlane-surface-palette': 'custom', 'zephlane-custom-bg': '#A1b2C3' }, { ...none, palette: 'custom', bg: '#A1b2C3' }],
    ['custom palette, three digits', { 'zephlane-surface-palette': 'custom', 'zephlane-custom-bg': '#abc' }, { ...none, palette: 'custom' }],
    ['custom palette, non-hex digit', { 'zephlane-surface-palette': 'custom', 'zephlane-custom-bg': '#12345g' }, { ...none, palette: 'custom' }],
    ['custom palette, seven digits', { 'zephlane-surface-palette': 'custom', 'zephlane-custom-bg': '#1234567' }, { ...none, palette: 'custom' }],
    ['custom palette, trailing line break', { 'zephlane-surface-palette': 'custom', 'zephlane-custom-bg': '#123456\n' }, { ...none, palette: 'custom' }],
    ['custom palette, no colour', { 'zephlane-surface-palette': 'custom' }, { ...none, palette: 'custom' }],
    ['custom accent', { 'zephlane-accent-preset': 'custom', 'zephlane-custom-accent': '#00ff88' }, { ...none, accent: '#00ff88' }],
    ['custom accent, none stored', { 'zephlane-accent-preset': 'custom' }, none],
    ['named accent, custom colour ignored', { 'zephlane-accent-preset': 'violet', 'zephlane-custom-accent': '#00ff88' }, none],
    [
      'everything at once',
      {
        'color-scheme': 'light',
        'zephlane-surface-palette': 'custom',
        'zephlane-custom-bg': '#0a0b0c',
        'zephlane-accent-preset': 'custom',
        'zephlane-custom-accent': '#FFAA00',
      },
      { scheme: 'light', palette: 'custom', bg: '#0a0b0c', accent: '#FFAA00' },
    ],
  ])('%s', (_name, storage, expected) => {
    const page = loadPage(storage as Record<string, string>);
    expect(themeOf(page)).toEqual(expected);
    expect(page.errors).toEqual([]);
  });

  it('ends silently when storage cannot be read', () => {
    const page = loadPage({}, (window) => {
      Object.defineProperty(window, 'localStorage', {
        configurable: true,
        get() {
          throw new window.DOMException('Không có quyền', 'SecurityError');
        },
      });
    });
    expect(themeOf(page)).toEqual(none);
    expect(page.errors).toEqual([]);
  });

  it('keeps what it applied before a failing read', () => {
    const page = loadPage({ 'color-scheme': 'dark', 'zephlane-accent-preset': 'custom' }, (window) => {
      const read = window.Storage.prototype.getItem;
      window.Storage.prototype.getItem = function (this: Storage, key: string) {
        if (key === 'zephlane-surface-palette') throw new Error('hỏng');
        return read.call(this, key);
      };
    });
    expect(themeOf(page)).toEqual({ ...none, scheme: 'dark' });
    expect(page.errors).toEqual([]);
  });

  it('leaves no globals behind for the application', () => {
    const page = loadPage({ 'zephlane-surface-palette': 'custom' });
    const window = page.dom.window as unknown as Record<string, unknown>;
    expect(['hexColor', 'scheme', 'palette', 'customBg'].filter((name) => name in window)).toEqual([]);
  });
});

describe.skipIf(!existsSync(join(distDir, 'index.html')))('built page', () => {
  const builtHtml = existsSync(join(distDir, 'index.html')) ? readFileSync(join(distDir, 'index.html'), 'utf8') : '';

  it('carries the inline bootstrap byte for byte, as the only inline script', () => {
    expect(inlineScripts(builtHtml)).toEqual(inlineScripts(sourceHtml));
  });

  it('is the document, the font preloads, one module script and one style sheet, with crossorigin', () => {
    const assets = readdirSync(join(distDir, 'assets')).sort();
    expect(readdirSync(distDir).sort()).toEqual(['assets', 'index.html']);
    expect(assets).toHaveLength(2);
    const script = assets.find((name) => /^index-[\w-]+\.js$/.test(name));
    const style = assets.find((name) => /^index-[\w-]+\.css$/.test(name));
    expect(script && style).toBeTruthy();

    const tags = builtHtml.match(/<(script|link)\b[^>]*>/g);
    expect(tags).toEqual([
      '<link rel="preload" href="/fonts/ui-regular" as="font" crossorigin />',
      '<link rel="preload" href="/fonts/ui-bold" as="font" crossorigin />',
      '<script>',
      `<script type="module" crossorigin src="/assets/${script}">`,
      `<link rel="stylesheet" crossorigin href="/assets/${style}">`,
    ]);
    expect(builtHtml.indexOf('<title>')).toBeLessThan(builtHtml.indexOf('type="module"'));
  });

  it('preloads exactly the font faces its style sheet declares', () => {
    const style = readdirSync(join(distDir, 'assets')).find((name) => name.endsWith('.css')) ?? '';
    const css = readFileSync(join(distDir, 'assets', style), 'utf8');
    const faces = [...css.matchAll(/@font-face\s*\{[^}]*url\(["']?([^"')]+)["']?\)/g)].map((m) => m[1]);
    const preloads = [...builtHtml.matchAll(/<link rel="preload" href="([^"]+)" as="font"/g)].map((m) => m[1]);
    expect(faces).toEqual(['/fonts/ui-regular', '/fonts/ui-bold']);
    expect(preloads).toEqual(faces);
  });
});
