// The page behaves as a real web application does: keyboard shortcuts that do
// not cancel the event, a save shortcut that does, a drag-to-reorder list, a
// drop zone for text and files, a form, a cross-origin frame. The test site
// tells it through scenario.json which row of the test table comes next.
// keepalive: a report sent as the page is left still arrives.
const report = (record) => fetch("/__report", { method: "POST", body: JSON.stringify(record), keepalive: true });
const host = new URLSearchParams(location.search).get("host") || "?";
const $ = (id) => document.getElementById(id);
const state = { shortcuts: [], saved: 0, dropped: [], escapes: 0 };
let scenario = {}; // the row's own wishes, from scenario.json

// A shortcut library's way: a key sequence ("g" then "i"), and single keys,
// matched on keyup-free keydown, never cancelled.
let previous = "";
document.addEventListener("keydown", (event) => {
  const editing = /^(INPUT|TEXTAREA)$/.test(event.target.tagName);
  if (event.ctrlKey && event.key === "s") {
    event.preventDefault();
    state.saved++;
    return;
  }
  if (event.ctrlKey) {
    // Told at once: a menu shortcut may end the program before the row does.
    if ((scenario.cancel || []).includes(event.key)) event.preventDefault();
    report({ event: "ctrl-key", key: event.key, defaultPrevented: event.defaultPrevented });
  }
  if (editing || event.ctrlKey || event.altKey || event.metaKey) return;
  if (event.key === "Escape") state.escapes++;
  if (previous === "g" && event.key === "i") state.shortcuts.push("go-inbox");
  if (event.key === "?") state.shortcuts.push("help");
  previous = event.key;
});

// Drag to reorder, the usual way.
let dragged = null;
for (const item of document.querySelectorAll("#list li")) {
  item.addEventListener("dragstart", (event) => {
    dragged = item;
    event.dataTransfer.setData("text/plain", item.id);
    event.dataTransfer.effectAllowed = "move";
  });
  item.addEventListener("dragover", (event) => event.preventDefault());
  item.addEventListener("drop", (event) => {
    event.preventDefault();
    if (dragged && dragged !== item) {
      const after = dragged.compareDocumentPosition(item) & Node.DOCUMENT_POSITION_FOLLOWING;
      item.parentNode.insertBefore(dragged, after ? item.nextSibling : item);
    }
  });
}

// The drop zone takes text, links and files.
const zone = $("zone");
zone.addEventListener("dragover", (event) => event.preventDefault());
zone.addEventListener("drop", (event) => {
  event.preventDefault();
  const transfer = event.dataTransfer;
  state.dropped.push({
    text: transfer.getData("text/plain"),
    uri: transfer.getData("text/uri-list"),
    files: Array.from(transfer.files).map((file) => file.name),
  });
});

$("frame").src = "https://127.0.0.1:" + location.port + "/frame.html";

function snapshot() {
  return {
    name: $("name").value, code: $("code").value, notes: $("notes").value,
    order: Array.from(document.querySelectorAll("#list li")).map((li) => li.id),
    active: document.activeElement ? (document.activeElement.id || document.activeElement.tagName.toLowerCase()) : null,
    state: JSON.parse(JSON.stringify(state)),
  };
}

// Asks before it is left, as an editor with unsaved work does.
addEventListener("beforeunload", (event) => {
  if (!scenario.askBeforeLeaving) return;
  event.preventDefault();
  event.returnValue = "";
  report({ event: "beforeunload" });
});

function reset(next) {
  scenario = next;
  for (const id of ["name", "code", "notes"]) $(id).value = "";
  const list = $("list");
  for (const id of ["ao1", "ao2", "ao3"]) list.appendChild($(id));
  Object.assign(state, { shortcuts: [], saved: 0, dropped: [], escapes: 0 });
  previous = "";
  window.scrollTo(0, 0);
  if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
  if (next.focus && next.focus !== "body") $(next.focus).focus();
  $("frame").contentWindow.postMessage({ reset: true, focus: next.frameFocus || null }, "*");
}

// Rows arrive one at a time; the end of a row is the start of the next.
let row; // none yet: the first scenario (row null) makes the page ready
async function poll() {
  try {
    const next = await (await fetch("/scenario.json?" + Date.now())).json();
    if (next.row !== row) {
      window.inputLog.flush();
      await new Promise((resolve) => setTimeout(resolve, 100)); // the frame's last records
      window.inputLog.flush();
      if (row) await report({ event: "row", host, row, log: window.inputLog.take(), end: snapshot() });
      window.inputLog.take();
      row = next.row;
      reset(next);
      await new Promise((resolve) => setTimeout(resolve, 150));
      window.inputLog.flush();
      window.inputLog.take();
      await report({ event: "ready", host, row, ready: snapshot() });
    }
  } catch (error) {
    await report({ event: "error", host, message: String(error) });
  }
  setTimeout(poll, 50);
}
addEventListener("load", () => setTimeout(poll, 200));
