// A plain assignment: page script may install its own print again.
window.print = function () {
  return window.__SHELL_INTERNALS__.invoke('plugin:webview|print');
};
