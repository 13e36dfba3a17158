import { openSession, cleanupTempDirs } from './harness.mjs';
const s = await openSession();
const { page } = s;
try {
  await s.goto();
  await page.getByTestId('nav-schlagkartei').click();
  await page.getByTestId('schlagkartei-open-schlag-nordweizen').click();
  await page.getByTestId('schlagkartei-detail').waitFor();
  await page.setViewportSize({ width: 1280, height: 3000 });
  await page.screenshot({ path: '/tmp/rbs/realcard.png' });
  console.log(JSON.stringify((await s.server.invoke('get_schlag_kartei', { schlagId: 'schlag-nordweizen' })).json()).slice(0, 1500));
  console.log('errors', s.pageErrors);
} finally {
  await s.close();
  cleanupTempDirs();
}
