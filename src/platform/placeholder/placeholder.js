// Stands in for the front end until it is built: shows the version that the
// shell reports, through the same bridge the front end uses.
const bridge = window.webkit?.messageHandlers?.tessavon;
if (bridge) {
  bridge
    .postMessage(JSON.stringify({ kind: "shell", service: "app_version", args: {} }))
    .then((text) => {
      document.getElementById("version").textContent = JSON.parse(text);
    })
    .catch(() => {});
}
