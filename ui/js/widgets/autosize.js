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
  // The text's length at the last fit: a text that only grew cannot need less height.
  let fitted = -1;
  const fit = () => {
    if (!field.isConnected || native) return;
    fitted = field.value.length;
    field.style.height = "auto";
    field.style.height = `${Math.ceil(field.scrollHeight + extra())}px`;
  };
  // A grown text is measured in the field as it stands, and the height is written only when a
  // line was added. Collapsing the field to measure it moved everything under it twice, and the
  // whole card around it was painted again at every key.
  const grow = () => {
    if (!field.isConnected || native) return;
    if (field.value.length < fitted) return fit();
    fitted = field.value.length;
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
  let typed = 0;
  const fitTyped = () => {
    if (typed || native) return;
    typed = requestAnimationFrame(() => { typed = 0; grow(); });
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
