// Chromium for the page's tests: one JSON command a line on standard input,
// one JSON answer a line on standard output ({"ok": true, "value": ...} or
// {"ok": false, "error": "..."}). Commands:
//   {"do": "open", "url": U}             a new page at U
//   {"do": "wait", "js": EXPR, "timeout": MS}   until EXPR is truthy; its value
//   {"do": "eval", "js": EXPR}           EXPR's value
//   {"do": "press", "key": K}            a key on the keyboard (Tab, Enter, ...)
//   {"do": "click", "selector": S}
//   {"do": "screenshot", "path": P}
//   {"do": "viewport", "width": W, "height": H}   the page's size from now on
//   {"do": "requests"}                   every request the page made: [method, url, status]
//   {"do": "errors"}                     the page's console errors and uncaught exceptions since open
// Chromium is the one on PATH, or $KESTRUNE_CHROMIUM.
import { execFileSync } from "node:child_process";
import readline from "node:readline";
import { chromium } from "playwright-core";

function chromiumPath() {
  if (process.env.KESTRUNE_CHROMIUM) return process.env.KESTRUNE_CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"]).toString().trim();
}

const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync"];
const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args });
// The tests evaluate their own expressions in the page, which its policy forbids.
const context = await browser.newContext({ viewport: { width: 1400, height: 1000 }, bypassCSP: true });
let page = null;
const requests = [];
let errors = [];

async function run(command) {
  switch (command.do) {
    case "open":
      if (page) await page.close();
      page = await context.newPage();
      errors = [];
      page.on("console", (message) => { if (message.type() === "error") errors.push(message.text()); });
      page.on("pageerror", (error) => errors.push(String(error)));
      page.on("response", (response) => requests.push([response.request().method(), response.url(), response.status()]));
      await page.goto(command.url);
      return null;
    case "wait": {
      const handle = await page.waitForFunction(command.js, null, { timeout: command.timeout || 10000, polling: "raf" });
      return await handle.jsonValue();
    }
    case "eval":
      return await page.evaluate(command.js);
    case "press":
      await page.keyboard.press(command.key);
      return null;
    case "type":
      await page.keyboard.type(command.text);
      return null;
    case "click":
      await page.click(command.selector);
      return null;
    case "screenshot":
      await page.screenshot({ path: command.path, fullPage: true });
      return command.path;
    case "viewport":
      await page.setViewportSize({ width: command.width, height: command.height });
      return null;
    case "requests":
      return requests;
    case "errors":
      return errors;
    default:
      throw new Error("unknown command " + command.do);
  }
}

const lines = readline.createInterface({ input: process.stdin });
for await (const line of lines) {
  if (!line.trim()) continue;
  let answer;
  try {
    answer = { ok: true, value: await run(JSON.parse(line)) };
  } catch (error) {
    answer = { ok: false, error: String(error && error.message ? error.message : error) };
  }
  process.stdout.write(JSON.stringify(answer) + "\n");
}
await browser.close();
