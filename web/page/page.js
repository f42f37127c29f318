// The operator's page: the station's state, then its events as they come.
// The token (when the station has one) comes from the address's fragment,
// #token=..., and goes in the Authorization header of every API request.
"use strict";

(function () {
  const WORKING = new Set(["settling", "connecting", "reading", "writing", "verifying", "resetting", "proving"]);
  const RESULT_COLOR = { ok: "green", pass: "green", unchanged: "amber", failed: "red", fail: "red" };
  const LEDGER_ROWS = 20;
  // Quiet longer than this (the station pings every 5 s): the link is dead.
  const SILENCE_MS = 15000;

  const token = new URLSearchParams(location.hash.slice(1)).get("token") || "";
  const slots = new Map(); // slot name -> {view, tile, parts}
  let refreshTimer = null;

  function $(id) { return document.getElementById(id); }

  function api(path, options) {
    const headers = Object.assign({}, (options && options.headers) || {});
    if (token) headers.Authorization = "Bearer " + token;
    return fetch(path, Object.assign({ cache: "no-store" }, options || {}, { headers }));
  }

  function showMessage(text) {
    const box = $("message");
    box.textContent = text || "";
    box.hidden = !text;
  }

  function setConnection(state, text) {
    const label = $("connection");
    label.dataset.state = state;
    label.textContent = text;
  }

  // --- tiles ---------------------------------------------------------

  function makeTile(name) {
    const tile = document.createElement("article");
    tile.className = "tile";
    tile.dataset.slot = name;
    const parts = {};
    for (const part of ["slot", "state", "unit", "who", "text"]) {
      parts[part] = document.createElement("div");
      parts[part].className = part;
      tile.appendChild(parts[part]);
    }
    parts.slot.textContent = name;
    parts.bar = document.createElement("div");
    parts.bar.className = "bar";
    parts.bar.setAttribute("role", "progressbar");
    parts.fill = document.createElement("div");
    parts.bar.appendChild(parts.fill);
    tile.insertBefore(parts.bar, parts.text);
    parts.retry = document.createElement("button");
    parts.retry.type = "button";
    parts.retry.textContent = "Retry " + name;
    parts.retry.addEventListener("click", () => retry(name));
    tile.appendChild(parts.retry);
    // Slots in name order (A2 before A10), wherever they come from.
    const after = [...$("slots").children].find((other) =>
      other.dataset.slot.localeCompare(name, undefined, { numeric: true }) > 0);
    $("slots").insertBefore(tile, after || null);
    return { view: { slot: name, state: "waiting", done: 0, total: 0, unit: "", last: null, showResult: false }, tile, parts };
  }

  function entry(name) {
    let found = slots.get(name);
    if (!found) {
      found = makeTile(name);
      slots.set(name, found);
    }
    return found;
  }

  function render(item) {
    const { view, tile, parts } = item;
    const last = view.last;
    const resultShown = last && (view.showResult || view.state === "unplug");
    let color = "grey";
    let stateText = view.state;
    if (resultShown) {
      color = RESULT_COLOR[last.result] || "red";
      stateText = last.result;
    } else if (WORKING.has(view.state)) {
      color = "blue";
    }
    tile.dataset.color = color;
    tile.dataset.state = stateText;
    // A result whose adapter is still in: what the person does next.
    parts.state.textContent = view.state === "unplug" && resultShown ? stateText + " \u00b7 done: remove it" : stateText;
    const who = last && resultShown ? [last.name, last.address].filter(Boolean).join("  ") : "";
    parts.who.textContent = who;
    // The unit of the adapter in the slot, or of the result shown.
    const unit = resultShown ? last.unit || "" : view.state === "waiting" ? "" : view.unit || "";
    parts.unit.textContent = unit ? "unit " + unit : "";
    parts.unit.hidden = !unit;
    const failed = resultShown && (last.result === "failed" || last.result === "fail");
    let text = "";
    if (resultShown) text = last.message || "";
    else if (last && view.state === "waiting") text = "last: " + [last.result, last.name, last.message].filter(Boolean).join(" ");
    else if (view.state === "writing" && view.total > 0) text = view.done + " of " + view.total + " keys";
    else if (view.state === "scan") text = "waiting for the unit's code";
    if (!resultShown && view.ledgerWait > 0) text = "waiting for the ledger (" + view.ledgerWait + " s)";
    // The proof over the air, as the board says it.
    if (resultShown && last.proof) text = [text, "proof: " + last.proof.bytes + " bytes over the air in " + Number(last.proof.seconds).toFixed(1) + " s"].filter(Boolean).join("; ");
    else if (!resultShown && view.state === "proving") text = "proving over the air";
    if (resultShown && last["hook-message"]) text = [text, "on-result: " + last["hook-message"]].filter(Boolean).join("; ");
    parts.text.textContent = text;
    const working = !resultShown && WORKING.has(view.state);
    parts.bar.hidden = !working;
    if (working) {
      const known = view.total > 0;
      parts.bar.classList.toggle("unknown", !known);
      const share = known ? Math.min(1, view.done / view.total) : 0;
      parts.fill.style.width = known ? (share * 100).toFixed(1) + "%" : "";
      parts.bar.setAttribute("aria-valuenow", known ? String(Math.round(share * 100)) : "");
    }
    parts.retry.hidden = !(failed && view.state === "unplug");
    // What changed and when the station sent it: the latency benchmark reads it.
    tile.dataset.change = stateText + " " + view.done + "/" + view.total + "@" + (view.sent || "");
  }

  function applyEvent(event, id) {
    if (!event || typeof event.slot !== "string") return;
    const item = entry(event.slot);
    const view = item.view;
    view.sent = id || "";
    view.time = event.time;
    if (event.event === "state") {
      view.state = event.state;
      view.done = event.done || 0;
      view.total = event.total || 0;
      view.unit = event.unit || "";
      view.ledgerWait = event["ledger-wait"] || 0;
      if (event.state !== "unplug") view.showResult = false;
    } else if (event.event === "result") {
      view.last = event;
      view.showResult = true;
      scheduleRefresh();
    }
    render(item);
  }

  // --- state, counters, profile, ledger --------------------------------

  function applySnapshot(state) {
    $("station").textContent = state.station || "Station";
    document.title = (state.station || "Station") + " - Kestrune";
    $("profile").textContent = (state.profile || "").split("/").pop();
    $("profile").title = state.profile || "";
    $("paused-badge").hidden = !state.paused;
    // The golden adapters that left the pool, and why; none left pauses the station.
    const goldens = Array.isArray(state.goldens) ? state.goldens : [];
    const out = goldens.filter((golden) => golden.state === "out");
    $("paused-badge").textContent = goldens.length && out.length === goldens.length ? "paused: no golden adapter left" : "paused";
    $("goldens").textContent = out.map((golden) => "golden adapter " + golden.port + " left the pool: " + golden.message).join("; ");
    $("goldens").hidden = out.length === 0;
    $("pause").hidden = !!state.paused;
    $("resume").hidden = !state.paused;
    const counters = state.counters || {};
    $("count-ok").textContent = (counters.ok || 0) + (counters.pass || 0);
    $("count-unchanged").textContent = counters.unchanged || 0;
    $("count-failed").textContent = (counters.failed || 0) + (counters.fail || 0);
    const rate = counters["per-hour"];
    // null until the station has three results in its last 15 minutes
    $("count-rate").textContent = typeof rate === "number" ? Math.round(rate) : "\u2014";
    const waiting = counters["ledger-waiting"] || 0;
    $("count-waiting").textContent = waiting;
    $("waiting").hidden = waiting === 0;
    const refused = counters["ledger-refused"] || 0;
    $("count-refused").textContent = refused;
    $("refused").hidden = refused === 0;
    const who = typeof state.operator === "string" ? state.operator : "";
    $("operator-name").textContent = who || "nobody";
    $("operator-name").dataset.name = who;
    $("scan-form").hidden = !state.scan;
    const kept = state["codes-kept"] || 0;
    $("codes-kept").textContent = kept ? kept + (kept === 1 ? " code waits" : " codes wait") + " for an adapter" : "";

    const settings = $("settings").tBodies[0];
    settings.replaceChildren();
    const pairs = Array.isArray(state.settings) ? state.settings : Object.entries(state.settings || {});
    for (const [name, value] of pairs) {
      const row = settings.insertRow();
      row.insertCell().textContent = name;
      row.insertCell().textContent = String(value);
    }

    const seen = new Set();
    for (const slot of state.slots || []) {
      seen.add(slot.slot);
      const item = entry(slot.slot);
      const view = item.view;
      view.state = slot.state || slot.stage || "waiting";
      view.done = slot.done || 0;
      view.total = slot.total || 0;
      view.unit = slot.unit || "";
      view.ledgerWait = slot["ledger-wait"] || 0;
      view.last = slot.last || slot.result || null;
      view.showResult = false;
      view.sent = "";
      render(item);
    }
    for (const [name, item] of slots) {
      if (!seen.has(name)) {
        if (item.tile.contains(document.activeElement)) $("pause").focus();
        item.tile.remove();
        slots.delete(name);
      }
    }
  }

  function applyLedger(rows) {
    const body = $("ledger").tBodies[0];
    body.replaceChildren();
    for (const row of rows.slice(-LEDGER_ROWS).reverse()) {
      const tr = body.insertRow();
      tr.insertCell().textContent = (row.time || "").replace("T", " ").replace("Z", "");
      tr.insertCell().textContent = row.slot || "";
      tr.insertCell().textContent = row.address || "";
      tr.insertCell().textContent = row.name || "";
      tr.insertCell().textContent = row.unit || "";
      tr.insertCell().textContent = row.operator || "";
      const result = tr.insertCell();
      result.textContent = row.result || "";
      result.className = "result-" + (row.result || "none");
      tr.insertCell().textContent = row.message || "";
    }
  }

  async function refresh() {
    try {
      const [state, ledger] = await Promise.all([api("/api/state"), api("/api/ledger?limit=" + LEDGER_ROWS)]);
      if (state.ok) applySnapshot(await state.json());
      if (ledger.ok) applyLedger(await ledger.json());
      if (state.status === 401) showMessage("The station wants a token: open the page's address with #token=...");
    } catch (error) {
      // The stream's reconnection reports the station as lost.
    }
  }

  // A result changes counters and the ledger: fetch them once the burst is over.
  function scheduleRefresh() {
    if (refreshTimer) return;
    refreshTimer = setTimeout(() => { refreshTimer = null; refresh(); refreshSummary(); }, 150);
  }

  // --- buttons -----------------------------------------------------------

  async function post(path) {
    try {
      const answer = await api(path, { method: "POST" });
      if (!answer.ok) showMessage((await answer.text()).trim() || "refused: " + answer.status);
      else showMessage("");
    } catch (error) {
      showMessage("The station cannot be reached.");
    }
    await refresh();
  }

  function retry(name) { post("/api/slots/" + encodeURIComponent(name) + "/retry"); }

  // A scanner types the code and Enter into the focused field: each code
  // goes at once, the field is cleared for the next, the answer shown beside.
  async function postJson(path, body) {
    return api(path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
  }

  function scanAnswer(kind, text) {
    $("scan-answer").dataset.kind = kind;
    $("scan-answer").textContent = text;
  }

  $("scan-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    const code = $("scan").value.trim();
    $("scan").value = "";
    if (!code) return;
    try {
      const answer = await postJson("/api/scan", { code });
      if (answer.ok) {
        const told = await answer.json();
        if (told.unit === "bound") scanAnswer("bound", "unit " + code + " for slot " + told.slot);
        else scanAnswer("kept", "unit " + code + " waits for the next adapter");
      } else {
        scanAnswer("refused", (await answer.text()).trim() || "refused: " + answer.status);
      }
    } catch (error) {
      scanAnswer("refused", "The station cannot be reached: unit " + code + " was not taken.");
    }
    await refresh();
  });

  $("operator-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    const name = $("operator").value.trim();
    try {
      const answer = await postJson("/api/operator", { name });
      if (!answer.ok) showMessage((await answer.text()).trim() || "refused: " + answer.status);
      else {
        showMessage("");
        $("operator").value = "";
      }
    } catch (error) {
      showMessage("The station cannot be reached.");
    }
    await refresh();
  });

  $("pause").addEventListener("click", async () => { await post("/api/pause"); $("resume").focus(); });
  $("resume").addEventListener("click", async () => { await post("/api/resume"); $("pause").focus(); });

  // --- the event stream, or the long poll where no stream gets through ----
  // fetch rather than EventSource, which cannot send the Authorization header.

  // Streams that opened but never delivered a byte, while the station
  // answered: a proxy that holds the stream back. Past this, long polls.
  const STREAM_TRIES = 3;
  // A station that cannot stream (the Windows build) says so with this.
  const NO_STREAM = 501;
  let lastId = 0;

  function tokenRefused() {
    setConnection("lost", "token refused");
    showMessage("The station refused the token: open the page's address with #token=...");
  }

  function lost() {
    if ($("connection").textContent !== "token refused") {
      setConnection("lost", "station not reachable, trying again");
    }
  }

  function live() {
    if ($("connection").dataset.state !== "live") {
      setConnection("live", "live");
      showMessage("");
      refresh();
      refreshSummary();
    }
  }

  function applyBlock(block) {
    const lines = block.split("\n");
    const data = lines.filter((line) => line.startsWith("data:"))
      .map((line) => line.slice(5).trimStart()).join("; ");
    const id = lines.filter((line) => line.startsWith("id:")).map((line) => line.slice(3).trim()).pop();
    if (id && Number(id) > lastId) lastId = Number(id);
    if (data) {
      try { applyEvent(JSON.parse(data), id); } catch (error) { /* a broken line is skipped */ }
    }
  }

  // True when the stream delivered something before it ended.
  async function streamOnce() {
    const abort = new AbortController();
    let watchdog = setTimeout(() => abort.abort(), SILENCE_MS);
    let delivered = false;
    try {
      const answer = await api("/api/events", { headers: { Accept: "text/event-stream" }, signal: abort.signal });
      if (answer.status === 401) {
        tokenRefused();
        return { delivered, refused: true };
      }
      if (answer.status === NO_STREAM) return { delivered, refused: false, noStream: true };
      if (answer.ok && answer.body) {
        const reader = answer.body.getReader();
        const decoder = new TextDecoder();
        let buffer = "";
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          if (!delivered) {
            delivered = true;
            live();
          }
          clearTimeout(watchdog);
          watchdog = setTimeout(() => abort.abort(), SILENCE_MS);
          buffer += decoder.decode(value, { stream: true });
          let end;
          while ((end = buffer.indexOf("\n\n")) >= 0) {
            applyBlock(buffer.slice(0, end));
            buffer = buffer.slice(end + 2);
          }
        }
      }
    } catch (error) {
      // refused, reset or silent: tried again by the caller
    } finally {
      clearTimeout(watchdog);
    }
    return { delivered, refused: false, noStream: false };
  }

  async function stationAnswers() {
    try {
      return (await api("/api/state")).ok;
    } catch (error) {
      return false;
    }
  }

  async function stream() {
    let held = 0;
    for (;;) {
      const { delivered, refused, noStream } = await streamOnce();
      if (noStream) return longPoll();
      lost();
      if (!delivered && !refused && await stationAnswers()) held += 1;
      else if (delivered) held = 0;
      if (held >= STREAM_TRIES) return longPoll();
      await new Promise((resolve) => setTimeout(resolve, refused ? 5000 : 1000));
    }
  }

  async function longPoll() {
    for (;;) {
      let delay = 0;
      // Back after a restart: live at once, not when the first poll ends.
      if ($("connection").dataset.state !== "live" && await stationAnswers()) live();
      try {
        // The station answers within 25 s, events or none.
        const answer = await api("/api/events?after=" + lastId, { signal: AbortSignal.timeout(40000) });
        if (answer.status === 401) {
          tokenRefused();
          delay = 5000;
        } else if (answer.ok) {
          const events = await answer.json();
          live();
          for (const event of events) {
            if (event.id > lastId) lastId = event.id;
            applyEvent(event, String(event.id));
          }
        } else {
          lost();
          delay = 1000;
        }
      } catch (error) {
        lost();
        delay = 1000;
      }
      if (delay) await new Promise((resolve) => setTimeout(resolve, delay));
    }
  }

  // --- the line at a glance -------------------------------------------
  // Per profile, as `kestrune-cli ledger summary --station` tells it; read
  // again when a result comes in, not on the 5 s refresh.

  function applySummary(summary) {
    const body = $("summary").tBodies[0];
    body.replaceChildren();
    for (const group of summary.groups || []) {
      const tr = body.insertRow();
      const yieldShown = group["first-pass-yield"];
      const perHour = group["per-hour"];
      const cells = [
        group.profile || "-",
        String(group.units),
        String(group.ok),
        String(group.unchanged),
        String(group.failed),
        typeof yieldShown === "number" ? (yieldShown * 100).toFixed(1) + "%" : "-",
        typeof perHour === "number" ? perHour.toFixed(0) : "-",
        (group.failures || []).map((failure) => failure.count + "x " + failure.message).join("; "),
      ];
      for (const text of cells) tr.insertCell().textContent = text;
    }
    if (!body.rows.length) {
      const cell = body.insertRow().insertCell();
      cell.colSpan = 8;
      cell.className = "summary-empty";
      cell.textContent = "no results in the ledger yet";
    }
    $("summary-note").textContent = summary.complete === false ? "(its newest " + summary.rows + " results)" : "";
  }

  async function refreshSummary() {
    try {
      const answer = await api("/api/summary");
      if (answer.ok) applySummary(await answer.json());
    } catch (error) {
      // The stream's reconnection reports the station as lost.
    }
  }

  stream();
  // Slots that came or went without an event, and the hourly rate, between results.
  setInterval(() => { if ($("connection").dataset.state === "live") refresh(); }, 5000);
})();
