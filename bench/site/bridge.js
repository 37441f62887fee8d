// Refused commands: through the bridge when the page has one (the program),
// otherwise as the same POST straight on the "ipc" scheme (the floor, whose
// handler answers a constant).
const command = "plugin:app|version";
let violations = 0;
document.addEventListener("securitypolicyviolation", () => violations++);

afterLoad(async () => {
  const bridge = window.__SHELL_INTERNALS__;
  let sample = null;
  let call;
  if (bridge) {
    call = () => bridge.invoke(command).then(
      (value) => { sample = sample || { ok: value }; },
      (error) => { sample = sample || { refused: String(error) }; });
  } else {
    const init = { method: "POST", body: "{}", headers: {
      "Content-Type": "application/json", "Shell-Callback": "1", "Shell-Error": "2",
      "Shell-Invoke-Key": "00000000000000000000" } };
    call = () => fetch("ipc://localhost/" + encodeURIComponent(command), init).then(async (response) => {
      const body = await response.json();
      sample = sample || { status: response.status, shellResponse: response.headers.get("Shell-Response"), body };
    });
  }
  const result = await measureRate(call);
  return Object.assign(result, { path: bridge ? "invoke" : "raw", sample, violations });
});
