// Debian's chromium, driven by playwright-core; no browser is ever downloaded.
import { chromium } from 'playwright-core';

const kChromium = process.env.TESK_CHROMIUM ?? '/usr/bin/chromium';
const kArgs = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];

export function launchBrowser() {
  return chromium.launch({ executablePath: kChromium, args: kArgs, headless: true, timeout: 30000 });
}

// A page that records what went wrong in it: console errors, uncaught
// exceptions and dialogs (an injected alert() would open one).
export async function openPage(browser, { viewport = { width: 1280, height: 800 } } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const problems = { consoleErrors: [], pageErrors: [], dialogs: [] };
  page.on('console', (message) => { if (message.type() === 'error') problems.consoleErrors.push(message.text()); });
  page.on('pageerror', (error) => problems.pageErrors.push(error.message));
  page.on('dialog', async (dialog) => {
    problems.dialogs.push(dialog.message());
    await dialog.dismiss();
  });
  return { context, page, problems };
}

// The watch page's link, as the server printed it on start.
export function watchPageUrl(stderr) {
  const found = /Watch page, live \(open it in a browser\): (http:\/\/\S+)/.exec(stderr);
  if (!found) throw new Error(`no watch page link in:\n${stderr}`);
  return found[1];
}
