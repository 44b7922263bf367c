// The settings dialog's state: the record as it was when the dialog opened
// (the snapshot), the copy the controls edit, applied to the window on every
// change, and the speech model installed. OK saves the copy; Cancel applies
// the snapshot again. Only `set_language` reaches the core before OK.
import { api, errorText } from '../api';
import { t } from '../i18n.svelte';
import { applySettings, settings } from '../settings.svelte';
import { errorToast, toast } from '../toast.svelte';
import type { Settings, VoiceState } from '../types';
import type { PageState } from '../page.svelte';

export class SettingsEditor {
  #snapshot = $state<Settings>({ ...settings });
  #work = $state<Settings>({ ...settings });
  #voice = $state<VoiceState | null>(null);
  #saving = $state(false);
  // A save went through but the hooks' removal failed: the next OK tries it
  // again, although the snapshot now holds hooks off.
  #hooksLeft = false;
  #opening = 0;

  constructor(private page: PageState) {}

  get work(): Settings { return this.#work; }
  get snapshot(): Settings { return this.#snapshot; }
  get voice(): VoiceState | null { return this.#voice; }
  get saving(): boolean { return this.#saving; }

  // Called as the dialog opens.
  begin(): void {
    this.#snapshot = { ...settings };
    this.#work = { ...settings };
    this.#hooksLeft = false;
    this.#voice = null;
    const opening = ++this.#opening;
    api.voiceState().then((v) => { if (opening === this.#opening) this.#voice = v; }, () => {});
    applySettings(this.#work);
  }

  set<K extends keyof Settings>(key: K, value: Settings[K]): void {
    this.#work[key] = value;
    applySettings(this.#work);
  }

  async ok(): Promise<void> {
    if (this.#saving) return;
    this.#saving = true;
    const hooksOff = !this.#work.agent_hooks && (this.#snapshot.agent_hooks || this.#hooksLeft);
    try {
      applySettings(this.#work);
      await api.saveSettings({ ...settings });
      this.#snapshot = { ...settings };
      this.#hooksLeft = hooksOff;
      if (hooksOff) await api.agentHooksRemove();
      this.#hooksLeft = false;
      toast(t('set.saved'));
      this.page.dialogs.closeSettings();
    } catch (e) {
      errorToast(errorText(e));
    } finally {
      this.#saving = false;
    }
  }

  cancel(): void {
    applySettings(this.#snapshot);
    this.page.dialogs.closeSettings();
  }

  async removeVoice(): Promise<void> {
    try {
      await api.voiceRemove();
      this.#voice = null;
      toast(t('set.voiceRemoved'));
    } catch (e) {
      errorToast(errorText(e));
    }
  }
}
