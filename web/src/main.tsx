import { render } from 'preact';
import './styles/fonts.css';
import './styles/page.css';
import { createLink } from './state/link';
import { PageStore } from './state/store';
import { App } from './ui/App';

const store = new PageStore(createLink());
store.start();
render(<App store={store} />, document.getElementById('root')!);
