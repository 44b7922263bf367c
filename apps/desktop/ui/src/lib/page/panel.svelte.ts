// The task panel's actions: one at a time (their buttons are disabled while
// one runs), each saying how it went in a toast and refreshing the changes
// when it worked; opening the task's folder or editor; and the diff dialog,
// whole or at one file.
import { api, errorText, openErrorText, taskTitle } from '../api';
import { t } from '../i18n.svelte';
import { errorToast, toast } from '../toast.svelte';
import type { FileChange, Task } from '../types';
import type { PageState } from '../page.svelte';

export type BusyAction = null | 'merge' | 'pr' | 'code' | 'folder';

export interface ActionTexts {
  // The toast after success; without it, the reply's last line (or "done").
  success?: (reply: unknown) => string;
  failure?: (err: unknown) => string;
}

// The last non-blank line of a reply that is a text.
export function lastLine(reply: unknown): string {
  if (typeof reply !== 'string') return '';
  const lines = reply.trim().split('\n');
  return lines[lines.length - 1].trim();
}

export class Panel {
  #busy = $state<BusyAction>(null);

  constructor(private page: PageState) {}

  get busy(): BusyAction { return this.#busy; }

  // Whether it ran and worked.
  async run(kind: Exclude<BusyAction, null>, action: () => Promise<unknown>, texts: ActionTexts = {}): Promise<boolean> {
    if (this.#busy) return false;
    this.#busy = kind;
    try {
      const reply = await action();
      toast((texts.success ? texts.success(reply) : lastLine(reply)) || t('msg.done'));
      this.page.changes.refresh();
      return true;
    } catch (e) {
      errorToast((texts.failure ?? errorText)(e));
      return false;
    } finally {
      this.#busy = null;
    }
  }

  openPlace(task: Task, kind: 'folder' | 'code'): Promise<boolean> {
    return this.run(kind, () => (kind === 'folder' ? api.openFolder(task.id) : api.openVscode(task.id)), {
      success: () => t(kind === 'folder' ? 'panel.folderOk' : 'panel.vscodeOk'),
      failure: openErrorText,
    });
  }

  // The selected task's diff: a new file's own, else the whole diff (opened
  // at the file's section when one is given).
  async openDiff(file: FileChange | null = null): Promise<void> {
    const task = this.page.core.task(this.page.selection.taskId);
    if (!task) return;
    try {
      const diff = file?.kind === 'new' ? await api.newFileDiff(task.id, file) : await api.taskDiff(task.id);
      this.page.dialogs.openDiff({
        title: t('diff.title', { title: taskTitle(task) }), diff: typeof diff === 'string' ? diff : '', file,
      });
    } catch (e) {
      errorToast(errorText(e));
    }
  }
}
