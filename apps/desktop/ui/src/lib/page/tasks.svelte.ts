// What the user (and the base checks) do to tasks and projects as a whole:
// start, move, stop waiting, delete, remove a project, and what follows a
// dialog that made a task or a project.
import { api, errorText, hasGitWork, shell, taskTitle } from '../api';
import { formatList, t } from '../i18n.svelte';
import { settings } from '../settings.svelte';
import { readWhere } from '../storage';
import { errorToast, toast } from '../toast.svelte';
import type { Project, Task } from '../types';
import type { PageState } from '../page.svelte';

export class TaskActions {
  // Tasks being started: a second start of the same one does nothing.
  #starting = new Set<string>();

  constructor(private page: PageState) {}

  get starting(): ReadonlySet<string> { return this.#starting; }

  // A waiting task whose awaited work arrived starts in the background; if it
  // cannot, its wait stops so that it does not try again and again.
  async startWaiting(taskId: string): Promise<void> {
    if (this.#starting.has(taskId)) return;
    this.#starting.add(taskId);
    const core = this.page.core;
    try {
      const task = await core.answered(taskId, () => api.startTask(taskId, {
        branch: null, existing_branch: false, install_deps: settings.install_deps, in_project: false,
      }));
      this.page.panes.openTask(task, true);
      toast(t('base.started', { task: taskTitle(task), base: core.project(task.project_id)?.base_branch ?? '' }));
    } catch (e) {
      errorToast(errorText(e));
      try {
        core.putTask(await api.stopWaiting(taskId));
      } catch {
        // It stays a waiting draft; the user can stop the wait from the board.
      }
    } finally {
      this.#starting.delete(taskId);
    }
  }

  async startNow(draft: Task): Promise<void> {
    if (this.#starting.has(draft.id)) return;
    this.#starting.add(draft.id);
    try {
      const inProject = !draft.draft?.branch && readWhere(draft.project_id) === 'here';
      const started = await this.page.core.answered(draft.id, () => api.startTask(draft.id, {
        branch: null, existing_branch: false, install_deps: settings.install_deps, in_project: inProject,
      }));
      this.page.views.openInLanes(started);
    } catch (e) {
      errorToast(errorText(e));
    } finally {
      this.#starting.delete(draft.id);
    }
  }

  async stopWaiting(task: Task): Promise<void> {
    try {
      this.page.core.putTask(await api.stopWaiting(task.id));
    } catch (e) {
      errorToast(errorText(e));
    }
  }

  // The card moves at once; a refusal puts it back, unless the core placed
  // the card meanwhile: a column event held for the answer comes after the
  // card is back, so its placement stands.
  async moveCard(task: Task, columnId: string): Promise<void> {
    const core = this.page.core;
    const before = { column: task.column, column_since: task.column_since, pinned: task.pinned };
    const card = core.task(task.id) ?? task;
    card.column = columnId;
    card.column_since = Math.floor(Date.now() / 1000);
    card.pinned = true;
    try {
      const moved = await core.answered(task.id, () => api.moveTask(task.id, columnId).catch((e) => {
        Object.assign(core.task(task.id) ?? card, before);
        throw e;
      }));
      if (moved?.id === task.id) core.landed(moved);
    } catch (e) {
      errorToast(errorText(e));
    }
  }

  async removeProject(project: Project): Promise<void> {
    const page = this.page;
    const name = project.name;
    const n = page.core.tasks.filter((x) => x.project_id === project.id).length;
    const ok = await shell.confirm(n ? t('ask.removeProjectTasks', { name, n }) : t('ask.removeProject', { name }), {
      title: t('side.removeProject'), kind: 'warning', okLabel: t('ask.remove'), cancelLabel: t('ask.cancel'),
    });
    if (!ok) return;
    for (const p of page.panes.list.filter((x) => x.projectId === project.id)) page.panes.close(p.id);
    try {
      await api.removeProject(project.id);
    } catch (e) {
      errorToast(errorText(e));
      return;
    }
    this.forgetTasks(new Set(page.core.tasks.filter((x) => x.project_id === project.id).map((x) => x.id)));
    page.core.dropProject(project.id);
    page.panes.forgetProject(project.id);
    page.sidebar.forgetProject(project.id);
    page.selection.forgetProject(project.id);
    page.views.forgetProject(project.id);
    page.panes.settle();
    toast(t('msg.projectRemoved', { name }));
  }

  async deleteTask(task: Task): Promise<void> {
    const page = this.page;
    const project = page.core.project(task.project_id);
    const multi = task.repos?.length > 0 && !task.draft && !task.in_project;
    const plain = !multi && ((!!project && !hasGitWork(project)) || !!task.draft || task.in_project);
    const title = taskTitle(task);
    const text = plain ? t('ask.deleteTaskPlain', { title })
      : multi ? t('ask.deleteTaskMulti', { title, list: formatList(task.repos.map((r) => r.dir)), branch: task.branch })
        : t('ask.deleteTask', { title, branch: task.branch });
    const ok = await shell.confirm(text, {
      title: t('side.deleteTask'), kind: 'warning', okLabel: t('ask.delete'), cancelLabel: t('ask.cancel'),
    });
    if (!ok) return;
    for (const p of page.panes.list.filter((x) => x.taskId === task.id)) page.panes.close(p.id);
    try {
      await api.deleteTask(task.id);
    } catch (e) {
      errorToast(errorText(e));
      return;
    }
    this.forgetTasks(new Set([task.id]));
    toast(t(plain ? 'msg.taskDeletedPlain' : 'msg.taskDeleted'));
  }

  private forgetTasks(ids: Set<string>): void {
    const page = this.page;
    page.core.forgetTasks(ids);
    page.sidebar.forgetTasks(ids);
    if (page.selection.taskId && ids.has(page.selection.taskId)) page.selection.select(null);
    page.renaming.forgetTasks(ids);
    page.menus.forgetTasks(ids);
  }

  // ---- what follows a dialog --------------------------------------------

  onTaskCreated(task: Task): void {
    const page = this.page;
    const variant = page.dialogs.newTask?.variant;
    page.dialogs.closeNewTask();
    const stored = page.core.putTask(task);
    if (variant === 'draft') {
      toast(t('msg.draftSaved'));
    } else if (stored.draft) {
      const awaited = page.core.task(stored.after?.task);
      toast(t('base.waitSaved', {
        task: taskTitle(awaited), base: page.core.project(stored.project_id)?.base_branch ?? 'main',
      }));
    } else if (page.views.mode === 'lanes') {
      page.views.openInLanes(stored);
    } else {
      page.panes.openTask(stored);
    }
  }

  onProjectAdded(project: Project, keepOpen: boolean): void {
    const page = this.page;
    page.core.putProject(project);
    if (!keepOpen) {
      page.dialogs.closeAddProject();
      page.dialogs.openNewTask(page.core.project(project.id) ?? project);
    }
  }
}
