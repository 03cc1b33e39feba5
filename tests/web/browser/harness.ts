// Serves the built page from web/dist on a free loopback port and drives
// Debian's Chromium through playwright-core.
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

const here = fileURLToPath(new URL('.', import.meta.url));
export const repoRoot = resolve(here, '../../..');
export const distDir = join(repoRoot, 'web/dist');
export const artifactsDir = join(repoRoot, 'out/web-screenshots');

const MIME: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
};

export function serveDist(): Promise<{ server: Server; url: string }> {
  if (!existsSync(join(distDir, 'index.html'))) throw new Error('web/dist is missing: run npm run build in web/');
  const server = createServer((req, res) => {
    const path = decodeURIComponent((req.url ?? '/').split('?')[0]);
    const rel = path === '/' ? 'index.html' : normalize(path).replace(/^[/\\]+/, '');
    const file = join(distDir, rel);
    if (!file.startsWith(distDir) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': MIME[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  return new Promise((ok) =>
    server.listen(0, '127.0.0.1', () => {
      const addr = server.address();
      ok({ server, url: `http://127.0.0.1:${typeof addr === 'object' && addr ? addr.port : 0}/` });
    }),
  );
}

export interface BrowserSession {
  browser: Browser;
  url: string;
  close(): Promise<void>;
}

/** playwright-core gives every launch a fresh temporary profile of its own. */
export async function startBrowser(): Promise<BrowserSession> {
  const { server, url } = await serveDist();
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  return {
    browser,
    url,
    async close() {
      await browser.close();
      await new Promise((ok) => server.close(ok));
    },
  };
}

/**
 * A stand-in for the plug-in's event backend: records every event the page
 * emits and lets a test deliver native events to the page's listeners.
 */
function installFakeBackend() {
  const listeners = new Map<string, Map<number, (p: unknown) => void>>();
  let next = 1;
  const sent: { name: string; payload: unknown }[] = [];
  // The page's own clock at each send, for tests that check when it sent.
  const sentAt: number[] = [];
  (window as unknown as Record<string, unknown>).__JUCE__ = {
    backend: {
      emitEvent(name: string, payload: unknown) {
        const copy = JSON.parse(JSON.stringify(payload));
        sent.push({ name, payload: copy });
        sentAt.push(performance.now());
        // A test may install a responder that answers like the native side,
        // asynchronously, as the real web view delivers events.
        const { respond, bank } = (window as any).__fake;
        if (respond) setTimeout(() => respond(name, copy), 0);
        if (bank) setTimeout(() => bank.handle(name, copy), 0);
      },
      addEventListener(name: string, fn: (p: unknown) => void) {
        if (!listeners.has(name)) listeners.set(name, new Map());
        const id = next++;
        listeners.get(name)!.set(id, fn);
        return [name, id];
      },
      removeEventListener([name, id]: [string, number]) {
        listeners.get(name)?.delete(id);
      },
    },
  };
  (window as unknown as Record<string, unknown>).__fake = {
    sent,
    sentAt,
    inject(name: string, payload: unknown) {
      for (const fn of listeners.get(name)?.values() ?? []) fn(payload);
    },
    listenerCount: (name: string) => listeners.get(name)?.size ?? 0,
    respond: undefined as undefined | ((name: string, payload: unknown) => void),
    /** The twelve patterns' stand-in, when a page installs `fakePatternBank`. */
    bank: undefined as undefined | { handle(name: string, payload: unknown): void },
  };
}

/**
 * A stand-in for the native side's twelve patterns, for a page's `before`
 * scripts: it answers the pattern bar's requests as the plug-in does, each
 * with a whole "patternBankState" (and a "patternPasteResult" for a paste),
 * and re-sends the filter loop length of a newly edited pattern as the
 * plug-in re-sends every step state. A pattern's content is a name, and its
 * filter loop length; pattern 1 starts as "init" with a loop of 16.
 * `__fake.bank.arrive()` plays the queued pattern, as the next step or bar
 * would; `__fake.bank.push()` sends the whole state, as a state push does.
 */
export function fakePatternBank() {
  const fake = (window as any).__fake;
  const slots = Array.from({ length: 12 }, () => ({ name: 'init', length: 16 }));
  const bank = {
    slots,
    playing: 0,
    queued: -1,
    edited: 0,
    follow: true,
    timing: 0,
    noteBase: 36,
    /** The system clipboard, as the native side reads and writes it. */
    clipboard: '',
    state() {
      return {
        playing: bank.playing, queued: bank.queued, edited: bank.follow ? bank.playing : bank.edited, follow: bank.follow,
        timing: bank.timing, noteBase: bank.noteBase, differs: slots.map((s) => s.name !== slots[0].name || s.length !== slots[0].length),
      };
    },
    push() {
      fake.inject('patternBankState', bank.state());
    },
    shown() {
      return bank.follow ? bank.playing : bank.edited;
    },
    /** The plug-in re-sends the newly edited pattern's step states; the filter's loop length stands for them here. */
    resendSteps() {
      fake.inject('seqLengthState', { length: slots[bank.shown()].length });
    },
    play(index: number) {
      const before = bank.shown();
      bank.playing = index;
      bank.queued = -1;
      bank.push();
      if (bank.shown() !== before) bank.resendSteps();
    },
    arrive() {
      if (bank.queued >= 0) bank.play(bank.queued);
    },
    handle(name: string, p: any) {
      const i = p?.index;
      const known = Number.isInteger(i) && i >= 0 && i < 12;
      if (name === 'patternSelectRequest' && known) {
        if (bank.timing === 0 || i === bank.playing) return bank.play(i);
        bank.queued = i;
        bank.push();
      } else if (name === 'patternEditRequest') {
        const before = bank.shown();
        if (p?.follow === true) bank.follow = true;
        else if (p?.follow === false && known) {
          bank.follow = false;
          bank.edited = i;
        } else return;
        bank.push();
        if (bank.shown() !== before) bank.resendSteps();
      } else if (name === 'patternCopyRequest' && known) {
        bank.clipboard = JSON.stringify(slots[i]);
      } else if (name === 'patternPasteRequest' && known) {
        let pasted: { name: string; length: number } | undefined;
        try {
          pasted = JSON.parse(bank.clipboard);
        } catch {
          pasted = undefined;
        }
        if (!pasted || typeof pasted.name !== 'string') {
          fake.inject('patternPasteResult', { ok: false, error: 'The clipboard holds no pattern.' });
          return;
        }
        slots[i] = { ...pasted };
        fake.inject('patternPasteResult', { ok: true, error: '' });
        bank.push();
        if (bank.shown() === i) bank.resendSteps();
      } else if (name === 'patternClearRequest' && known) {
        slots[i] = { ...slots[0] };
        bank.push();
        if (bank.shown() === i) bank.resendSteps();
      } else if (name === 'patternTimingUpdate' && [0, 1, 2].includes(p?.timing)) {
        bank.timing = p.timing;
        bank.push();
      } else if (name === 'patternNoteBaseUpdate' && Number.isInteger(p?.noteBase)) {
        bank.noteBase = Math.min(116, Math.max(0, p.noteBase));
        bank.push();
      }
    },
  };
  fake.bank = bank;
}

export interface Sent { name: string; payload: any }

export class PageDriver {
  constructor(readonly page: Page, readonly context: BrowserContext) {}

  /**
   * What the page sent, without the undo-step brackets ("editGroupUpdate")
   * around its edits; `sentWithGroups` keeps them.
   */
  async sent(): Promise<Sent[]> {
    return (await this.sentWithGroups()).filter((e) => e.name !== 'editGroupUpdate');
  }

  sentWithGroups(): Promise<Sent[]> {
    return this.page.evaluate(() => (window as any).__fake.sent.slice());
  }

  /** Waits until the page has sent at least `count` events named `name` (the page may send from an effect after a click returns). */
  async waitForSent(name: string, count: number) {
    await this.page.waitForFunction(
      ([n, c]) => (window as any).__fake.sent.filter((e: { name: string }) => e.name === n).length >= c,
      [name, count] as const,
    );
  }

  async clearSent() {
    await this.page.evaluate(() => {
      (window as any).__fake.sent.length = 0;
      (window as any).__fake.sentAt.length = 0;
    });
  }

  async inject(name: string, payload: unknown) {
    await this.page.evaluate(([n, p]) => (window as any).__fake.inject(n, p), [name, payload] as const);
  }

  async injectAll(events: [string, unknown][]) {
    await this.page.evaluate((evs) => {
      for (const [n, p] of evs) (window as any).__fake.inject(n, p);
    }, events);
  }

  async close() {
    await this.context.close();
  }
}

export interface PageOptions {
  connected: boolean;
  width?: number;
  height?: number;
  /** Screen pixels per page pixel, as a 2x desktop gives (1 unless given). */
  deviceScaleFactor?: number;
  waitForCatalogRequest?: boolean;
  /**
   * Scripts that run in the page before its own code, after the fake
   * backend: whatever must answer the page's first requests is in place
   * before the page can send them, however slowly the machine runs.
   */
  before?: (() => void)[];
  /**
   * Starts the page with its clock stopped: its timers, animation frames and
   * performance.now() move only when the test calls page.clock.runFor().
   * Effects run after a frame, so a test runs the clock a little before it
   * relies on them.
   */
  pausedClock?: boolean;
}

/** Opens a page on the fake backend (connected unless `opts` says otherwise), runs `fn` on it and
 * closes it whatever `fn` does. */
export async function withPage(
  session: BrowserSession,
  fn: (d: PageDriver) => Promise<void>,
  opts: PageOptions = { connected: true },
): Promise<void> {
  const d = await openPage(session, opts);
  try {
    await fn(d);
  } finally {
    await d.close();
  }
}

export async function openPage(session: BrowserSession, opts: PageOptions): Promise<PageDriver> {
  const context = await session.browser.newContext({
    viewport: { width: opts.width ?? 920, height: opts.height ?? 1050 },
    deviceScaleFactor: opts.deviceScaleFactor ?? 1,
  });
  const page = await context.newPage();
  if (opts.pausedClock) {
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  if (opts.connected) await page.addInitScript(installFakeBackend);
  for (const script of opts.before ?? []) await page.addInitScript(script);
  await page.goto(session.url);
  await page.waitForSelector('.page');
  // The preset bar asks for the catalogue 600 ms after it appears; tests that
  // compare exact event lists start after that request has gone out. With the
  // clock stopped the request waits for the test to run the clock.
  if (opts.connected && opts.waitForCatalogRequest !== false && !opts.pausedClock) {
    await page.waitForFunction(() => (window as any).__fake.sent.some((e: { name: string }) => e.name === 'presetListRequest'));
  }
  return new PageDriver(page, context);
}
