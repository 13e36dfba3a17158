// Import and export dialogs of the lists (shape import, PDF reports,
// plant-protection exports) live in this folder. Screens reach the back end
// for them through the command module's wrappers (exportFlaechenPdf, …).
export {};
