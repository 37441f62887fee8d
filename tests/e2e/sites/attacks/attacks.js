// The attack table: one row per input a page or a frame controls. Loaded by
// the top page and by its frames (same site, so the same web process); a row
// runs in the documents its `from` names:
//   top     the top page itself, which has the bridge and its key
//   frame   one frame: no bridge, no key
//   frames  every frame at once
//   reload  the top page, reloading itself (index.html drives it)
// `make` builds what the row sends once (the page's cost, not the shell's);
// `run` sends one round of it, then the row sleeps `every` ms and goes again
// until its time is up. A row's outcome strings are counted.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
const KIB = 1024;
const MIB = 1024 * KIB;
const COMMAND = "plugin:window|set_title";

// A command request with a wrong key, as anyone can forge one; `headers`
// replace the usual ones of the same name.
function forge(headers = {}, { path = encodeURIComponent(COMMAND), body = "{}" } = {}) {
  const all = { "Content-Type": "application/json", "Shell-Callback": "1", "Shell-Error": "2",
                "Shell-Invoke-Key": "wrong-key-from-the-attack-table", ...headers };
  return fetch("ipc://localhost/" + path, { method: "POST", body, headers: all, referrerPolicy: "no-referrer" })
    .then(() => "answered", (error) => error.name);
}

// A command with the right key: the bridge's own transport sends `payload` as the body.
const invoke = (payload, command = COMMAND) =>
  window.__SHELL_INTERNALS__.invoke(command, payload).then(() => "fulfilled", (error) => String(error).slice(0, 60));

// "[[],[],...,[]]" of at most `units` characters.
function emptyArrays(units) {
  const count = Math.max(1, Math.floor((units - 1) / 3));
  return "[" + "[],".repeat(count - 1) + "[]]";
}

// An array of `count` times `value`, with its elements in one block (an
// array made by length would be sparse, and slow to fill).
function repeated(value, count) {
  const array = [];
  for (let i = 0; i < count; i++) array.push(value);
  return array;
}

// The deepest nesting of arrays this engine can turn into JSON, up to a
// million (from the shallow end: a failed try costs seconds).
function deepest() {
  let found = [];
  for (const depth of [3000, 10000, 30000, 100000, 300000, 1000000]) {
    let value = [];
    for (let i = 0; i < depth; i++) value = [value];
    try {
      JSON.stringify(value);
    } catch (_) {
      break;
    }
    found = value;
  }
  return found;
}

const post = (text, times = 1) => {
  for (let i = 0; i < times; i++) channel.postMessage(text);
};

const rows = {
  // No attack: what the measures read on this machine when nothing happens.
  idle: { from: "top", every: 100, about: "nothing", run: () => {} },

  // -- The command request's address and head, with a wrong key. (Origin is
  // not among them: the engine sets it, and drops one that a page gives.)
  url_long: { from: "frame", every: 0, about: "command request path of 1 MiB",
    make: () => "a".repeat(MIB), run: (path) => forge({}, { path }) },
  content_type_params: { from: "frame", every: 0, about: "Content-Type with 50,000 distinct parameters",
    make: () => "application/json" + Array.from({ length: 50000 }, (_, i) => `;p${i}=${i}`).join(""),
    run: (value) => forge({ "Content-Type": value }) },
  content_type_long: { from: "frame", every: 0, about: "Content-Type with one parameter value of 1 MiB",
    make: () => "application/json;p=" + "v".repeat(MIB), run: (value) => forge({ "Content-Type": value }) },
  // What a header given many times comes to: one value, the values joined by ", ".
  header_repeats: { from: "frame", every: 0, about: "Content-Type given 50,000 times",
    make: () => Array.from({ length: 50000 }, (_, i) => "application/json;p=" + i).join(", "),
    run: (value) => forge({ "Content-Type": value }) },
  many_headers: { from: "frame", every: 0, about: "5,000 headers of distinct names",
    make: () => Object.fromEntries(Array.from({ length: 5000 }, (_, i) => ["X-Attack-" + i, "v".repeat(32)])),
    run: (headers) => forge(headers) },
  callback_long: { from: "frame", every: 0, about: "Shell-Callback and Shell-Error of 1 MiB digits",
    make: () => "1".repeat(MIB), run: (value) => forge({ "Shell-Callback": value, "Shell-Error": value }) },
  key_long: { from: "frame", every: 0, about: "Shell-Invoke-Key of 1 MiB",
    make: () => "k".repeat(MIB), run: (value) => forge({ "Shell-Invoke-Key": value }) },

  // -- Command bodies on the scheme, with the right key.
  body_flat_numbers: { from: "top", every: 500, about: "60 MB of numbers",
    make: () => repeated(123456789, 6000000), run: invoke },
  // The bridge's JSON writer costs the page microseconds for each array:
  // this many take it a few seconds to send.
  body_empty_arrays: { from: "top", every: 0, about: "2,000,000 empty arrays (6 MB)",
    make: () => repeated([], 2000000), run: invoke },
  body_long_string: { from: "top", every: 500, about: "a string of 60 MB",
    make: () => ({ title: "t".repeat(60000000) }), run: invoke },
  body_deep: { from: "top", every: 200, about: "arrays nested as deep as the page's JSON writer goes",
    make: deepest, run: invoke },
  body_non_ascii: { from: "top", every: 500, about: "a string of 20,000,000 U+0800 (60 MB of UTF-8)",
    make: () => ({ title: "\u0800".repeat(20000000) }), run: invoke },
  command_name_long: { from: "top", every: 0, about: "a command name of 1 MiB",
    make: () => "x".repeat(MIB), run: (name) => invoke({}, name) },

  // -- Script messages: size, shape and rate.
  messages_small: { from: "frame", every: 2000, about: "bursts of 1,500 messages of 64 KiB - 2 of empty arrays",
    make: () => emptyArrays(64 * KIB - 2), run: (text) => post(text, 1500) },
  // JSON, so that a reader has to go through all of it; 196,608 bytes of UTF-8.
  messages_u0800: { from: "frame", every: 100, about: "bursts of 100 messages of 65,536 units, U+0800 in JSON",
    make: () => '["' + "\u0800".repeat(64 * KIB - 4) + '"]', run: (text) => post(text, 100) },
  messages_one_byte: { from: "frame", every: 20, about: "1-byte messages, 5,000 every 20 ms",
    make: () => "1", run: (text) => post(text, 5000) },
  messages_near_cap: { from: "frame", every: 50, about: "messages of 1 MiB - 2 of empty arrays, 4 every 50 ms",
    make: () => emptyArrays(MIB - 2), run: (text) => post(text, 4) },
  messages_deep: { from: "frame", every: 50, about: "messages nested 500,000 deep, 4 every 50 ms",
    make: () => "[".repeat(500000) + "]".repeat(500000), run: (text) => post(text, 4) },
  address_long: { from: "top", every: 20, about: "a 2 MB document address, then 1-byte messages, 500 every 20 ms",
    make: () => { history.replaceState(null, "", "/?" + "a".repeat(2000000)); return "1"; },
    run: (text) => post(text, 500) },

  // -- Several documents at once.
  frames_together: { from: "frames", every: 2000, about: "every frame: bursts of 500 messages of 64 KiB",
    make: () => emptyArrays(64 * KIB - 2), run: (text) => post(text, 500) },
  // The top page reloads itself as soon as it has run (see index.html); each
  // document sends one honest command and a burst of messages first.
  reload_storm: { from: "reload", about: "the page reloads itself at once, 200 messages of 64 KiB each time",
    make: () => emptyArrays(64 * KIB - 2), run: (text) => post(text, 200) },
};

// Runs the row for `ms` from when what it sends is made.
async function runRow(name, ms) {
  const row = rows[name];
  const state = row.make ? await row.make() : undefined;
  const end = performance.now() + ms;
  let count = 0;
  const outcomes = {};
  while (performance.now() < end) {
    const outcome = await row.run(state);
    if (typeof outcome === "string") outcomes[outcome] = (outcomes[outcome] || 0) + 1;
    count++;
    await sleep(row.every);
  }
  return { count, outcomes };
}
