// A stand-in for the desktop shell's side of the bridge in tests: records every command the page
// posts through window.webkit.messageHandlers.zephlane and answers with what the test returns
// (a reply object, sent as JSON text, or a raw text to model a garbled reply).

export interface PostedCommand {
  cmd: string;
  args: Record<string, unknown>;
}

export type Responder = (command: PostedCommand) => unknown;

export interface NativeShell {
  /** The exact texts the page posted. */
  texts: string[];
  /** The same, parsed. */
  commands: PostedCommand[];
  uninstall(): void;
}

export function installNativeShell(respond: Responder = () => ({ ok: null })): NativeShell {
  const shell: NativeShell = {
    texts: [],
    commands: [],
    uninstall() {
      delete window.webkit;
    },
  };
  window.webkit = {
    messageHandlers: {
      zephlane: {
        postMessage(text: string) {
          shell.texts.push(text);
          const command = JSON.parse(text) as PostedCommand;
          shell.commands.push(command);
          return Promise.resolve(respond(command)).then((reply) =>
            typeof reply === 'string' ? reply : JSON.stringify(reply),
          );
        },
      },
    },
  };
  return shell;
}
