// The page-interface scripts. The shared part keeps the listeners and builds the frozen object;
// each transport supplies `send(cmd, args)` (a promise of the answer) and calls `deliver`.
// Answers travel as JSON text and errors as plain strings, so the page's bridge sees the core's
// text unchanged.
#include "platform/page_interface.hpp"

namespace orvane::platform {
namespace {

constexpr std::string_view kHead = R"JS((() => {
"use strict";
if (globalThis.__ORVANE__) return;
const listeners = new Map();
const deliver = (name, payload) => {
  for (const [id, entry] of listeners) {
    if (entry.event !== name) continue;
    try { entry.handler({ event: name, id, payload }); } catch (failure) { console.error(failure); }
  }
};
)JS";

constexpr std::string_view kTail = R"JS(
const invoke = (command, args) => send(String(command), args === undefined ? {} : args);
const listen = async (name, handler) => {
  const event = String(name);
  const id = await send("plugin:event|listen", { event });
  listeners.set(id, { event, handler });
  return async () => {
    if (listeners.delete(id)) await send("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
  };
};
document.addEventListener("mousedown", (e) => {
  if (e.button !== 0 || e.detail > 1) return;
  const target = e.target instanceof Element ? e.target.closest("[data-orvane-drag-region]") : null;
  if (!target) return;
  e.preventDefault();
  send("plugin:window|start_dragging", {}).catch(() => {});
});
Object.defineProperty(globalThis, "__ORVANE__", {
  value: Object.freeze({ core: Object.freeze({ invoke }), event: Object.freeze({ listen }) }),
  writable: false, configurable: false, enumerable: false,
});
})();
)JS";

// The handler is taken at document start, before any page script could replace window.webkit.
constexpr std::string_view kDesktop = R"JS(
const handler = window.webkit.messageHandlers.orvane;
const send = (cmd, args) => handler.postMessage(JSON.stringify({ cmd, args })).then((text) => {
  const answer = JSON.parse(text);
  if (Object.prototype.hasOwnProperty.call(answer, "err")) throw answer.err;
  return answer.ok;
});
Object.defineProperty(globalThis, "__ORVANE_DELIVER__", {
  value: (name, payload) => deliver(name, JSON.parse(payload)),
  writable: false, configurable: false, enumerable: false,
});
)JS";

constexpr std::string_view kServe = R"JS(
const secret = new URLSearchParams(location.search).get("k") || "";
const pending = new Map();
let nextId = 1;
let socket = null;
let ready = null;
const lost = "нет связи с приложением";
const connect = () => {
  socket = new WebSocket(`ws://${location.host}/ipc?k=${encodeURIComponent(secret)}`);
  ready = new Promise((resolve, reject) => {
    socket.addEventListener("open", resolve, { once: true });
    socket.addEventListener("close", () => reject(lost), { once: true });
  });
  ready.catch(() => {});
  socket.addEventListener("message", (m) => {
    let msg;
    try { msg = JSON.parse(m.data); } catch { return; }
    if (typeof msg.event === "string") return deliver(msg.event, msg.payload);
    const call = pending.get(msg.id);
    if (!call) return;
    pending.delete(msg.id);
    if (Object.prototype.hasOwnProperty.call(msg, "err")) call.reject(msg.err); else call.resolve(msg.ok);
  });
  socket.addEventListener("close", () => {
    for (const call of pending.values()) call.reject(lost);
    pending.clear();
  });
};
connect();
const send = async (cmd, args) => {
  await ready;
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    socket.send(JSON.stringify({ id, cmd, args }));
  });
};
)JS";

std::string assemble(std::string_view transport) {
    std::string s;
    s.reserve(kHead.size() + transport.size() + kTail.size());
    s += kHead;
    s += transport;
    s += kTail;
    return s;
}

}  // namespace

std::string desktop_page_interface() { return assemble(kDesktop); }
std::string serve_page_interface() { return assemble(kServe); }

std::string insert_first_script(std::string_view html, std::string_view script_src) {
    const std::string tag = "<script src=\"" + std::string(script_src) + "\"></script>";
    // After the opening <head ...>, else before everything; names compared without case.
    std::string lower(html);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    size_t at = 0;
    for (size_t pos = lower.find("<head"); pos != std::string::npos; pos = lower.find("<head", pos + 5)) {
        const char next = pos + 5 < lower.size() ? lower[pos + 5] : '\0';
        if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r') continue;
        const size_t close = lower.find('>', pos);
        if (close != std::string::npos) at = close + 1;
        break;
    }
    // No head: after the doctype, so the page keeps its standards mode.
    if (at == 0 && lower.find("<!doctype") == lower.find_first_not_of(" \t\r\n") && lower.find("<!doctype") != std::string::npos)
        at = lower.find('>', lower.find("<!doctype")) + 1;
    std::string out(html.substr(0, at));
    out += tag;
    out += html.substr(at);
    return out;
}

}  // namespace orvane::platform
