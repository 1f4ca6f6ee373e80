export { PermissionsPage } from './permissions-page';
