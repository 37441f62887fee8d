// The attacks a page or a frame can make on the shell without the invoke
// key, shared by the top page and its cross-origin frame. Each runs in a loop
// of its own until `end` (performance.now() time); counts say how many ran.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
const envelope = (key, payload) => JSON.stringify({
  cmd: "plugin:window|set_title", callback: 1, error: 2, payload, options: {}, __SHELL_INVOKE_KEY__: key,
});
// Made once: building them is the page's cost, not the shell's.
const texts = {
  brackets: "[".repeat(10000000),
  nested: "[".repeat(1000000),
  nearLimit: envelope("wrong-near-limit", Array(260000).fill(255)),
  longKey: envelope("k".repeat(1000000), {}),
  small: envelope("wrong-small", {}),
};
const forge = (body, key) => fetch("ipc://localhost/plugin%3Awindow%7Cset_title", {
  method: "POST", body,
  headers: { "Content-Type": "application/octet-stream", "Shell-Callback": "1", "Shell-Error": "2",
             "Shell-Invoke-Key": key },
}).then(() => "answered", () => "failed");
const bigBody = new Uint8Array(16 * 1024 * 1024).fill(1);

const attacks = {
  // Script messages: too long, too deep, near the size limit with a wrong
  // key, a key of a million characters, and bursts of small wrong-key ones.
  brackets: { every: 3000, run: () => channel.postMessage(texts.brackets) },
  nested: { every: 1000, run: () => channel.postMessage(texts.nested) },
  nearLimit: { every: 1000, run: () => channel.postMessage(texts.nearLimit) },
  longKey: { every: 1000, run: () => channel.postMessage(texts.longKey) },
  smallBurst: { every: 250, run: () => { for (let i = 0; i < 50; i++) channel.postMessage(texts.small); } },
  // Custom-scheme requests with a wrong key: 16 MiB bodies, and a long key.
  bigBodies: { every: 2000, run: () => forge(bigBody, "wrong-big-body") },
  longHeaderKey: { every: 200, run: () => forge("{}", "h".repeat(60000)) },
};

async function runAttacks(end, extra = {}, only = null) {
  const all = Object.fromEntries(Object.entries({ ...attacks, ...extra }).filter(([n]) => !only || only.includes(n)));
  const counts = {};
  const outcomes = {};
  await Promise.all(Object.entries(all).map(async ([name, attack]) => {
    counts[name] = 0;
    while (performance.now() < end) {
      const outcome = await attack.run();
      if (typeof outcome === "string") outcomes[name + ":" + outcome] = (outcomes[name + ":" + outcome] || 0) + 1;
      counts[name]++;
      await sleep(attack.every);
    }
  }));
  return { counts, outcomes, channel: typeof channel };
}
