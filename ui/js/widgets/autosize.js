// Text areas that grow with their content (where the engine cannot size them natively).

const native = typeof CSS !== "undefined" && CSS.supports && CSS.supports("field-sizing", "content");

export function autosize(field) {
  field.rows = 1;
  let later = 0;

  const fit = () => {
    if (!field.isConnected || native) return;
    field.style.height = "auto";
    const cs = getComputedStyle(field);
    const px = (v) => parseFloat(v) || 0;
    const extra = cs.boxSizing === "border-box"
      ? px(cs.borderTopWidth) + px(cs.borderBottomWidth)
      : -(px(cs.paddingTop) + px(cs.paddingBottom));
    field.style.height = `${Math.ceil(field.scrollHeight + extra)}px`;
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
  let typed = 0;
  const fitTyped = () => {
    if (typed || native) return;
    typed = requestAnimationFrame(() => { typed = 0; fit(); });
  };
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
    field.removeEventListener("input", fitTyped);
    field.removeEventListener("draft-restored", fit);
    field.removeEventListener("transitionend", onTransition);
    window.removeEventListener("orvane:readability", fitLater);
    observer.disconnect();
  };
}
