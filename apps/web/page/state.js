// What the page knows: the compiled processor, its parameter table and words, the
// knobs' values, the file it shows and the live session. One object, which the
// page's tests read as window.sayvelPage.
export const page = { module: null, parameters: [], values: [], words: [], classes: [], quietFraction: 0.5, tailSeconds: 0,
                      failure: null, file: null, shown: null, live: null, lastRender: null };
window.sayvelPage = page;

// ?seed=N gives the same words on every run, as sayvel-render --seed; a seed typed in
// is kept in the address, so that a link to the page gives the same words.
const seedParameter = new URLSearchParams(location.search).get('seed');
export let seed = seedParameter === null ? undefined : Number(seedParameter);

export function keepSeed(newSeed) {
    seed = newSeed;
    const address = new URL(location.href);
    address.searchParams.set('seed', String(newSeed));
    history.replaceState(history.state, '', address);
}

export const parameterValue = (id) => page.values[page.parameters.findIndex((p) => p.id === id)];
