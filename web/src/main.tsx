import { render } from 'preact';
import './styles/fonts.css';
import './styles/page.css';
import { createLink, forwardHostKeys } from './state/link';
import { PageStore } from './state/store';
import { App } from './ui/App';

const link = createLink();
const store = new PageStore(link);
store.start();
render(<App store={store} />, document.getElementById('root')!);
if (link.connected) forwardHostKeys(link);
