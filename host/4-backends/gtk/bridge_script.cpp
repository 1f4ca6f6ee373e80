#include "gtk/bridge_script.hpp"

namespace tovi {

std::string_view bridge_script() {
    return R"js((() => {
  'use strict';
  if (window.toviBridge) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovi;
  if (!channel) return;
  const post = (message) => channel.postMessage(message);
  const handlers = new Map();
  const bridge = {
    invoke(command, args) {
      return post({ kind: 'invoke', command: String(command), args: args === undefined ? {} : args });
    },
    async listen(event, handler) {
      const name = String(event);
      if (typeof handler !== 'function') throw new TypeError('handler must be a function');
      await post({ kind: 'listen', event: name });
      let set = handlers.get(name);
      if (!set) handlers.set(name, (set = new Set()));
      set.add(handler);
      let active = true;
      return () => {
        if (!active) return;
        active = false;
        set.delete(handler);
        if (set.size === 0 && handlers.get(name) === set) {
          handlers.delete(name);
          post({ kind: 'unlisten', event: name }).catch(() => {});
        }
      };
    },
    startDragging() {
      return post({ kind: 'drag' }).then(() => undefined);
    },
  };
  const deliver = (event, text) => {
    const set = handlers.get(event);
    if (!set) return;
    const payload = JSON.parse(text);
    for (const handler of [...set]) {
      try { handler(payload); } catch (error) { console.error(error); }
    }
  };
  Object.defineProperty(window, 'toviBridge', { value: Object.freeze(bridge), enumerable: false });
  Object.defineProperty(window, '__toviDeliver', { value: deliver, enumerable: false });
})();)js";
}

} // namespace tovi
