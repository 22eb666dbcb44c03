// Starts the player with --dap PORT for a launch configuration (or finds one already
// started for an attach) and lets VS Code talk to it over the loopback port.
'use strict';
const vscode = require('vscode');
const childProcess = require('child_process');

const HOST = '127.0.0.1';

// Resolves when the player says on its standard error that it listens (it does so before
// its first frame); a probe connection would count as the debugger's first client.
function waitForListening(child, port, timeoutMs) {
  return new Promise((resolve, reject) => {
    let said = '';
    const timer = setTimeout(() => reject(new Error(`the player did not listen on ${HOST}:${port}`)), timeoutMs);
    child.stderr.on('data', (d) => {
      said += d.toString();
      if (said.includes('debug adapter listening on')) { clearTimeout(timer); resolve(); }
    });
    child.on('exit', (status) => {
      clearTimeout(timer);
      reject(new Error(`the player ended (status ${status}) before it listened: ${said.trim()}`));
    });
  });
}

class Factory {
  constructor(output) { this.output = output; this.children = new Map(); }

  async createDebugAdapterDescriptor(session) {
    const config = session.configuration;
    const port = config.port || 4711;
    if (config.request === 'launch') {
      const args = ['--game-dir', config.gameDir, '--dap', String(port), ...(config.args || [])];
      const child = childProcess.spawn(config.program || 'tsumugi', args, { stdio: ['ignore', 'pipe', 'pipe'] });
      child.stdout.on('data', (d) => this.output.append(d.toString()));
      child.stderr.on('data', (d) => this.output.append(d.toString()));
      child.on('error', (e) => this.output.appendLine(`tsumugi: ${e.message}`));
      this.children.set(session.id, child);
      await waitForListening(child, port, 10000);
    }
    return new vscode.DebugAdapterServer(port, HOST);
  }

  stop(session) {
    const child = this.children.get(session.id);
    if (child && child.exitCode === null) child.kill();
    this.children.delete(session.id);
  }
}

function activate(context) {
  const output = vscode.window.createOutputChannel('Tsumugi');
  const factory = new Factory(output);
  context.subscriptions.push(
    output,
    vscode.debug.registerDebugAdapterDescriptorFactory('tsumugi', factory),
    vscode.debug.onDidTerminateDebugSession((s) => factory.stop(s)));
}

function deactivate() {}

module.exports = { activate, deactivate };
