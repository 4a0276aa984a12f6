// Update status in the window. The banner and its events come with the update module.

export async function startUpdateNotices() {
  if (!document.querySelector(".app-workspace")) {
    const view = document.getElementById("view");
    if (!view) return;
    const workspace = document.createElement("div");
    workspace.className = "app-workspace";
    view.replaceWith(workspace);
    workspace.append(view);
  }
}
