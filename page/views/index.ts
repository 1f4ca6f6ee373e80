export { PetView } from './pet/pet-view';
export { SettingsPage } from './settings/settings-page';
export { PermissionsPage } from './permissions/permissions-page';
