// Which branch the page runs: inside the native shell or a plain browser,
// and on which kind of device, decided once at load from the user agent.
import { inShell } from "../platform/bridge";

export interface PlatformFlags {
  shell: boolean;
  android: boolean;
  iphone: boolean;
  desktop: boolean;
  mac: boolean;
  // A Linux desktop, whose secrets live in the Secret Service keyring.
  linux: boolean;
  phone: boolean;
}

export function platformFrom(userAgent: string, shell: boolean): PlatformFlags {
  const android = /android/i.test(userAgent);
  const apple = /iPhone|iPad|iPod/.test(userAgent);
  // Linux desktops (the X11 and Wayland web views) count as desktops too.
  const desktopSystem = /Windows NT|Macintosh|X11|Linux/.test(userAgent);
  const desktop = !android && !apple && desktopSystem;
  return {
    shell,
    android,
    iphone: /iPhone/.test(userAgent),
    desktop,
    mac: desktop && /Macintosh/.test(userAgent),
    linux: desktop && !/Windows NT|Macintosh/.test(userAgent),
    phone: !desktop,
  };
}

export const platform: PlatformFlags = platformFrom(
  typeof navigator === "undefined" ? "" : navigator.userAgent,
  inShell(),
);
