import { invoke } from "./invoke";

export function exit(code = 0): Promise<void> {
  return invoke("plugin:process|exit", { code });
}

export function restart(): Promise<void> {
  return invoke("plugin:process|restart");
}

export function appVersion(): Promise<string> {
  return invoke("plugin:app|version");
}

export type DirectoryName = "home" | "appData" | "appLocalData" | "appConfig" | "appCache" | "appLog" | "localData";

export function resolveDirectory(directory: DirectoryName): Promise<string> {
  return invoke("plugin:path|resolve_directory", { directory });
}
