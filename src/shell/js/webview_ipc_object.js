// The web-view layer's own first script: the frozen page-global named after
// the message channel, whose postMessage hands a string to the engine's
// channel of that name. The channel is captured now, before page script can
// replace anything.
(function () {
  var name = __TEMPLATE_channel__;
  var channel = window.webkit.messageHandlers[name];
  var post = channel.postMessage.bind(channel);
  Object.defineProperty(window, name, {
    value: Object.freeze({ postMessage: function (message) { post(message); } })
  });
})();
