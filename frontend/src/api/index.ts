// The command module's public face: the wrappers, the records and the shell services.
export * from './commands';
export type * from './types';
export { errorText } from './bridge';
export { checkForUpdate, getAppVersion, listen, relaunch } from './shell';
export type { DownloadEvent, Update } from './shell';
