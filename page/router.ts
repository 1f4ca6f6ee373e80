export type ViewName = 'pet' | 'settings' | 'permissions';

/** The view a window shows, from its address's query string. */
export function viewFor(search: string): ViewName {
  const view = new URLSearchParams(search).get('view');
  if (view === 'settings' || view === 'permissions') return view;
  return 'pet';
}
