export function PermissionsPage() {
  return <main className="permissions" />;
}
