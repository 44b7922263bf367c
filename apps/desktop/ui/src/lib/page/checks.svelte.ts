// The background checks against the core: a repository that appeared in a
// project without git, and how far each task is behind its base (which also
// starts the waiting tasks whose awaited work has arrived there).
import { api, hasGitWork, taskTitle } from '../api';
import { t } from '../i18n.svelte';
import { toast } from '../toast.svelte';
import type { PageState } from '../page.svelte';

export const BASE_THROTTLE_MS = 5000;

export class Checks {
  // Guards; none of them is shown, so they need not be reactive.
  #gitRefreshing = new Set<string>();
  #baseRunning = new Set<string>();
  #baseRerun = new Set<string>();
  #baseLast = new Map<string, number>();

  constructor(private page: PageState) {}

  // For projects without git: notice a repository that appeared meanwhile.
  async gitRefresh(projectId: string): Promise<void> {
    if (this.#gitRefreshing.has(projectId)) return;
    this.#gitRefreshing.add(projectId);
    try {
      const r = await api.projectRefreshGit(projectId);
      if (r) {
        const core = this.page.core;
        if (core.project(r.project?.id)) core.putProject(r.project);
        for (const task of r.tasks ?? []) core.putTask(task);
      }
    } catch {
      // A failed check changes nothing; the next one may succeed.
    } finally {
      this.#gitRefreshing.delete(projectId);
    }
  }

  // One query per project at a time; a forced request during a run runs once
  // more right after it, an unforced one waits 5 s after the last.
  async baseCheck(projectId: string, forced: boolean): Promise<void> {
    const core = this.page.core;
    const project = core.project(projectId);
    if (!project || !hasGitWork(project)) return;
    if (this.#baseRunning.has(projectId)) {
      if (forced) this.#baseRerun.add(projectId);
      return;
    }
    const relevant = core.tasks.some((x) => x.project_id === projectId && (!x.draft || !!x.after));
    if (!relevant) return;
    const last = this.#baseLast.get(projectId);
    if (!forced && last !== undefined && Date.now() - last < BASE_THROTTLE_MS) return;
    this.#baseLast.set(projectId, Date.now());
    this.#baseRunning.add(projectId);
    try {
      const r = await api.baseStatus(projectId);
      core.setBehind(projectId, r?.behind ?? {});
      const base = core.project(projectId)?.base_branch ?? project.base_branch;
      for (const id of r?.told ?? []) {
        const task = core.task(id);
        if (!task) continue;
        task.after = null;
        toast(t('base.told', { task: taskTitle(task), base }));
      }
      for (const id of r?.stopped ?? []) {
        const task = core.task(id);
        if (task) task.after = null;
      }
      for (const id of r?.ready ?? []) this.page.tasks.startWaiting(id);
    } catch {
      // The next check asks again.
    } finally {
      this.#baseRunning.delete(projectId);
      if (this.#baseRerun.delete(projectId)) this.baseCheck(projectId, true);
    }
  }
}
