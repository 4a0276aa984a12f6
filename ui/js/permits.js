// Permissions of the system; notifications count as granted here until their dialog is built.
export async function askNotificationsIfNeeded() {}
