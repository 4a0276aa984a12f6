// Text areas that grow with their content (where the engine cannot size them natively).

const native = typeof CSS !== "undefined" && CSS.supports && CSS.supports("field-sizing", "content");

export function autosize(field) {
  field.rows = 1;
  let later = 0;

  const extra = () => {
    const cs = getComputedStyle(field);
    const px = (v) => parseFloat(v) || 0;
    return cs.boxSizing === "border-box"
      ? px(cs.borderTopWidth) + px(cs.borderBottomWidth)
      : -(px(cs.paddingTop) + px(cs.paddingBottom));
  };
  const fit = () => {
    if (!field.isConnected || native) return;
    field.style.height = "auto";
    field.style.height = `${Math.ceil(field.scrollHeight + extra())}px`;
  };
  // Text typed in adds lines, never takes them away: it is measured in the field as it stands, and
  // the height is written only when a line was added. Collapsing the field to measure it moved
  // everything under it twice, and the whole card around it was painted again at every key.
  const grow = () => {
    if (!field.isConnected || native) return;
    if (field.scrollHeight <= field.clientHeight) return;
    field.style.height = `${Math.ceil(field.scrollHeight + extra())}px`;
  };
  // A change of text size settles only after layout: fit two frames later, once.
  const fitLater = () => {
    cancelAnimationFrame(later);
    later = requestAnimationFrame(() => { later = requestAnimationFrame(fit); });
  };
  const onTransition = (e) => {
    if (["font-size", "line-height", "font-weight", "letter-spacing"].includes(e.propertyName)) fit();
  };

  // Typing fits once a frame, just before it is drawn: fitting at every key forced two layouts
  // of the whole page per keystroke, which on a heavy page fell behind a fast typist.
  // Anything but text typed at the caret (a deletion, text put over a selection, a paste, an
  // undo) may have taken lines away: the frame's fit then measures the field afresh.
  let typed = 0;
  let caret = true;
  let afresh = false;
  const onBeforeInput = () => { caret = field.selectionStart === field.selectionEnd; };
  const fitTyped = (e) => {
    if (native) return;
    if (!caret || !/^insert(Text|LineBreak|Paragraph)$/.test(e.inputType ?? "")) afresh = true;
    caret = true;
    if (typed) return;
    typed = requestAnimationFrame(() => {
      typed = 0;
      const whole = afresh;
      afresh = false;
      if (whole) fit();
      else grow();
    });
  };
  field.addEventListener("beforeinput", onBeforeInput);
  field.addEventListener("input", fitTyped);
  field.addEventListener("draft-restored", fit);
  field.addEventListener("transitionend", onTransition);
  window.addEventListener("orvane:readability", fitLater);
  let fontsGone = false;
  document.fonts?.ready.then(() => { if (!fontsGone) fitLater(); });

  let width = null;
  const observer = new ResizeObserver((entries) => {
    const w = entries[entries.length - 1].contentRect.width;
    if (width !== null && w !== width) fit();
    width = w;
  });
  observer.observe(field);
  let first = requestAnimationFrame(fit);

  return () => {
    fontsGone = true;
    cancelAnimationFrame(later);
    cancelAnimationFrame(first);
    cancelAnimationFrame(typed);
    field.removeEventListener("beforeinput", onBeforeInput);
    field.removeEventListener("input", fitTyped);
    field.removeEventListener("draft-restored", fit);
    field.removeEventListener("transitionend", onTransition);
    window.removeEventListener("orvane:readability", fitLater);
    observer.disconnect();
  };
}
