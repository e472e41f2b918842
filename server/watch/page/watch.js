// The watch page: shows the scene graph, each viewer's picture with the
// agent's last capture of it, and the agent's calls, live. The server's event
// stream says what changed; the page then fetches that. Everything that came
// from an agent (names, values, arguments, errors) is put in as text, never
// as markup.
'use strict';

(() => {
  const kSvg = 'http://www.w3.org/2000/svg';
  const kNodeHeight = 40;
  const kNewForMs = 4000;

  const state = {
    graph: null,
    firstSeen: new Map(),  // object name -> when the page first saw it
    selected: null,
    context: '',
    sceneVersion: 0,
    view: { x: 20, y: 20, k: 1 },
    viewMoved: false,
    lastLayout: null,
    viewerCards: new Map(),
    nodeElements: new Map(),  // object name -> its drawn node
  };

  const $ = (id) => document.getElementById(id);

  function apiUrl(what, params) {
    const query = params ? `?${new URLSearchParams(params)}` : '';
    return `/watch/api/${what}${query}`;
  }

  async function getJson(what, params) {
    const response = await fetch(apiUrl(what, params), { cache: 'no-store' });
    if (!response.ok) throw new Error(`${what}: ${response.status} ${await response.text()}`);
    return response.json();
  }

  // An element with text content and attributes; never parses markup.
  function element(tag, { className, text, attributes } = {}, ...children) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    for (const [name, value] of Object.entries(attributes ?? {})) node.setAttribute(name, value);
    node.append(...children);
    return node;
  }

  function svgElement(tag, attributes = {}, text) {
    const node = document.createElementNS(kSvg, tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, String(value));
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // Runs load at most once at a time; a request meanwhile runs it once more after.
  function serialised(load) {
    let running = false;
    let again = false;
    const run = async () => {
      if (running) {
        again = true;
        return;
      }
      running = true;
      try {
        do {
          again = false;
          try {
            await load();
          } catch (error) {
            showTrouble(error);
          }
        } while (again);
      } finally {
        running = false;
      }
    };
    return run;
  }

  function showTrouble(error) {
    const badge = $('connection');
    badge.dataset.state = 'lost';
    badge.textContent = `trouble: ${error.message}`;
  }

  // ---- scene graph -------------------------------------------------------

  const kNameFont = '600 12px system-ui, sans-serif';
  const kKindFont = '10.5px system-ui, sans-serif';
  const measure = document.createElement('canvas').getContext('2d');
  let measureFont = '';
  // Setting a canvas font is slow; with hundreds of nodes, so is measuring twice.
  const widths = new Map();
  function textWidth(text, font) {
    const key = `${font}\n${text}`;
    let width = widths.get(key);
    if (width === undefined) {
      if (measureFont !== font) {
        measure.font = font;
        measureFont = font;
      }
      width = measure.measureText(text).width;
      if (widths.size > 20000) widths.clear();
      widths.set(key, width);
    }
    return width;
  }

  function kindText(object) {
    return [object.type, object.category].filter(Boolean).join(' · ') || 'object';
  }

  function nodeWidth(object) {
    const name = textWidth(object.name, kNameFont);
    const kind = textWidth(kindText(object), kKindFont);
    return Math.min(280, Math.max(90, Math.ceil(Math.max(name, kind)) + 24));
  }

  function categoryColour(category) {
    let hash = 0;
    for (const c of category ?? '') hash = (hash * 31 + c.charCodeAt(0)) >>> 0;
    return `hsl(${hash % 360} 55% 55%)`;
  }

  const elk = new ELK({ workerUrl: '/watch/elk-worker.min.js' });
  let layoutRunning = false;
  let layoutWaiting = null;

  // Layout runs in a worker, so a scene of hundreds of objects never blocks
  // the page; graphs that arrive meanwhile are laid out newest only.
  async function layOut(graph) {
    if (layoutRunning) {
      layoutWaiting = graph;
      return;
    }
    layoutRunning = true;
    $('layout-state').textContent = graph.objects.length > 100 ? 'laying out…' : '';
    try {
      const names = new Set(graph.objects.map((object) => object.name));
      const edges = graph.connections
        .filter((c) => names.has(c.from) && names.has(c.into))
        .map((c, index) => ({ id: `e${index}`, sources: [c.from], targets: [c.into], connection: c }));
      const laid = await elk.layout({
        id: 'scene',
        layoutOptions: {
          'elk.algorithm': 'layered',
          'elk.direction': 'RIGHT',
          'elk.spacing.nodeNode': '16',
          'elk.layered.spacing.nodeNodeBetweenLayers': '48',
          'elk.spacing.componentComponent': '28',
        },
        children: graph.objects.map((object) => ({ id: object.name, width: nodeWidth(object), height: kNodeHeight })),
        edges: edges.map(({ id, sources, targets }) => ({ id, sources, targets })),
      });
      drawGraph(graph, laid, edges);
    } finally {
      layoutRunning = false;
      $('layout-state').textContent = '';
    }
    if (layoutWaiting) {
      const next = layoutWaiting;
      layoutWaiting = null;
      await layOut(next);
    }
  }

  function isNew(name, now) {
    return now - (state.firstSeen.get(name) ?? 0) < kNewForMs;
  }

  function drawGraph(graph, laid, edges) {
    const now = Date.now();
    const objects = new Map(graph.objects.map((object) => [object.name, object]));
    const viewers = viewerNames(graph);
    const edgeLayer = $('edges');
    const nodeLayer = $('nodes');
    const edgeNodes = [];
    const laidEdges = new Map((laid.edges ?? []).map((edge) => [edge.id, edge]));
    for (const { id, connection } of edges) {
      const section = laidEdges.get(id)?.sections?.[0];
      if (!section) continue;
      const points = [section.startPoint, ...(section.bendPoints ?? []), section.endPoint];
      const path = svgElement('path', {
        class: isNew(connection.from, now) || isNew(connection.into, now) ? 'edge new' : 'edge',
        d: points.map((p, i) => `${i ? 'L' : 'M'} ${p.x} ${p.y}`).join(' '),
        'marker-end': 'url(#arrow)',
        'data-from': connection.from,
        'data-to': connection.into,
        'data-slot': connection.slot ?? '',
      });
      path.append(svgElement('title', {}, `${connection.from} → ${connection.into}.${connection.slot ?? ''}`));
      edgeNodes.push(path);
    }
    // Nodes are kept from one drawing to the next and only moved, so a change
    // to a scene of hundreds of objects redraws little.
    const nodeNodes = [];
    const kept = state.nodeElements;
    state.nodeElements = new Map();
    for (const child of laid.children ?? []) {
      const object = objects.get(child.id);
      const kind = kindText(object);
      const shape = `${kind}\n${child.width}`;
      let group = kept.get(child.id);
      if (!group || group.dataset.shape !== shape) group = newNode(child, object, kind, shape);
      group.setAttribute('transform', `translate(${child.x} ${child.y})`);
      group.classList.toggle('viewer', viewers.has(child.id));
      group.classList.toggle('new', isNew(child.id, now));
      group.classList.toggle('selected', child.id === state.selected);
      state.nodeElements.set(child.id, group);
      nodeNodes.push(group);
    }
    edgeLayer.replaceChildren(...edgeNodes);
    nodeLayer.replaceChildren(...nodeNodes);
    state.lastLayout = laid;
    if (!state.viewMoved) fitView();
    // Highlights of new objects fade after a while.
    if (graph.objects.some((object) => isNew(object.name, now))) {
      setTimeout(() => {
        if (state.graph !== graph) return;
        for (const node of document.querySelectorAll('#graph .new')) node.classList.remove('new');
      }, kNewForMs);
    }
  }

  function newNode(child, object, kind, shape) {
    const group = svgElement('g', { class: 'node', 'data-name': child.id, tabindex: 0 });
    group.dataset.shape = shape;
    group.append(
      svgElement('title', {}, `${child.id}\n${kind}`),
      svgElement('rect', { width: child.width, height: child.height }),
      svgElement('rect', { class: 'band', width: 5, height: child.height, fill: categoryColour(object.category) }),
      svgElement('text', { class: 'name', x: 12, y: 17 }, clipped(child.id, child.width - 20, kNameFont)),
      svgElement('text', { class: 'kind', x: 12, y: 32 }, clipped(kind, child.width - 20, kKindFont)),
    );
    return group;
  }

  function clipped(text, width, font) {
    if (textWidth(text, font) <= width) return text;
    let end = text.length;
    while (end > 1 && textWidth(`${text.slice(0, end)}…`, font) > width) end = Math.floor(end * 0.9);
    return `${text.slice(0, end)}…`;
  }

  function applyView() {
    const { x, y, k } = state.view;
    $('graph-view').setAttribute('transform', `translate(${x} ${y}) scale(${k})`);
  }

  function fitView() {
    const laid = state.lastLayout;
    const box = $('graph').getBoundingClientRect();
    if (!laid || !laid.width || !box.width) return applyView();
    const k = Math.min(1.5, (box.width - 40) / laid.width, (box.height - 40) / laid.height);
    state.view = { k, x: (box.width - laid.width * k) / 2, y: (box.height - laid.height * k) / 2 };
    applyView();
  }

  // One listener for all nodes: a scene of hundreds draws faster without one each.
  function setUpSelection() {
    const nodes = $('nodes');
    const chosen = (event) => event.target.closest?.('.node')?.getAttribute('data-name');
    nodes.addEventListener('click', (event) => {
      const name = chosen(event);
      if (name !== undefined && name !== null) select(name);
    });
    nodes.addEventListener('keydown', (event) => {
      const name = chosen(event);
      if (event.key === 'Enter' && name !== undefined && name !== null) select(name);
    });
  }

  function setUpPanAndZoom() {
    const svg = $('graph');
    let drag = null;
    svg.addEventListener('wheel', (event) => {
      event.preventDefault();
      const box = svg.getBoundingClientRect();
      const px = event.clientX - box.left;
      const py = event.clientY - box.top;
      const factor = Math.exp(-event.deltaY * 0.0015);
      const { x, y, k } = state.view;
      const nk = Math.min(4, Math.max(0.05, k * factor));
      state.view = { k: nk, x: px - ((px - x) * nk) / k, y: py - ((py - y) * nk) / k };
      state.viewMoved = true;
      applyView();
    }, { passive: false });
    svg.addEventListener('pointerdown', (event) => {
      if (event.target.closest('.node')) return;
      drag = { x: event.clientX, y: event.clientY, view: { ...state.view } };
      svg.classList.add('panning');
      svg.setPointerCapture(event.pointerId);
    });
    svg.addEventListener('pointermove', (event) => {
      if (!drag) return;
      state.view = { ...drag.view, x: drag.view.x + event.clientX - drag.x, y: drag.view.y + event.clientY - drag.y };
      state.viewMoved = true;
      applyView();
    });
    const end = () => {
      drag = null;
      svg.classList.remove('panning');
    };
    svg.addEventListener('pointerup', end);
    svg.addEventListener('pointercancel', end);
    $('fit').addEventListener('click', () => {
      state.viewMoved = false;
      fitView();
    });
    // The box changes with the window and when the details open or close.
    new ResizeObserver(() => { if (!state.viewMoved) fitView(); }).observe($('graph-box'));
  }

  function viewerNames(graph) {
    const names = new Set(graph.viewers_without_context ?? []);
    for (const context of graph.contexts ?? []) for (const viewer of context.viewers ?? []) names.add(viewer);
    return names;
  }

  const loadGraph = serialised(async () => {
    const graph = await getJson('graph');
    const now = Date.now();
    const initial = state.graph === null;
    for (const object of graph.objects) {
      if (!state.firstSeen.has(object.name)) state.firstSeen.set(object.name, initial ? 0 : now);
    }
    state.graph = graph;
    state.sceneVersion = graph.version;
    $('scene-summary').textContent =
      `${graph.objects.length} objects, ${graph.connections.length} connections`;
    updateContextChoices(graph);
    updateViewers(graph);
    if (state.selected && !graph.objects.some((object) => object.name === state.selected)) select(null);
    else if (state.selected) loadDetails();
    await layOut(graph);
  });

  // ---- parameters of the selected object -------------------------------

  function updateContextChoices(graph) {
    const select = $('context');
    const names = (graph.contexts ?? []).map((context) => context.context);
    const wanted = ['', ...names];
    const present = [...select.options].map((option) => option.value);
    if (wanted.join('\n') === present.join('\n')) return;
    select.replaceChildren(...wanted.map((name) => {
      const viewers = (graph.contexts ?? []).find((c) => c.context === name)?.viewers ?? [];
      const label = name === '' ? 'global' : `${name} (${viewers.join(', ')})`;
      return element('option', { text: label, attributes: { value: name } });
    }));
    if (!wanted.includes(state.context)) state.context = '';
    select.value = state.context;
  }

  function select(name) {
    state.selected = name;
    for (const node of document.querySelectorAll('#nodes .node')) {
      node.classList.toggle('selected', node.getAttribute('data-name') === name);
    }
    $('details').hidden = !name;
    if (name) loadDetails();
  }

  const loadDetails = serialised(async () => {
    const name = state.selected;
    if (!name) return;
    const reply = await getJson('object', { name, context: state.context });
    if (name !== state.selected) return;
    $('details-title').textContent = name;
    const note = $('details-note');
    const body = $('parameters').tBodies[0];
    if (!reply.success) {
      note.textContent = reply.error ?? 'cannot describe this object';
      body.replaceChildren();
      return;
    }
    note.textContent = [reply.type, reply.category].filter(Boolean).join(' · ');
    const rows = (reply.parameters ?? []).map((parameter) => {
      let value = parameter.action ? '(action)' : parameter.value;
      if (parameter.connected_from) value = `← ${parameter.connected_from}`;
      return element('tr', {},
        element('td', { text: parameter.name + (parameter.context_scoped ? ' *' : '') }),
        element('td', { className: 'value', text: value ?? '' }),
        element('td', { text: parameter.type ?? '' }));
    });
    body.replaceChildren(...rows);
  });

  // ---- viewers ------------------------------------------------------------

  function viewerCard(name) {
    let card = state.viewerCards.get(name);
    if (card) return card;
    const live = element('img', { attributes: { alt: `what ${name} shows now` } });
    const liveCaption = element('figcaption', { text: 'now (rendered for this page)' });
    const captureBox = element('div', { className: 'none', text: 'not captured yet' });
    const captureCaption = element('figcaption', { text: 'the agent has not captured this viewer' });
    const root = element('div', { className: 'viewer', attributes: { 'data-viewer': name } },
      element('h3', { text: name }),
      element('div', { className: 'pictures' },
        element('figure', { className: 'live' }, live, liveCaption),
        element('figure', { className: 'captured' }, captureBox, captureCaption)));
    live.addEventListener('error', () => { liveCaption.textContent = 'no picture: this viewer cannot be rendered now'; });
    live.addEventListener('load', () => { liveCaption.textContent = 'now (rendered for this page)'; });
    card = { root, live, captureBox, captureCaption, serial: 0, pictureVersion: -1 };
    state.viewerCards.set(name, card);
    return card;
  }

  function updateViewers(graph) {
    const names = [...viewerNames(graph)];
    const cards = names.map(viewerCard);
    for (const [name] of state.viewerCards) if (!names.includes(name)) state.viewerCards.delete(name);
    const list = $('viewer-list');
    if (names.length === 0) {
      list.replaceChildren(element('p', { className: 'summary', text: 'The scene has no viewer.' }));
      return;
    }
    list.replaceChildren(...cards.map((card) => card.root));
    for (const [name, card] of names.map((n, i) => [n, cards[i]])) {
      if (card.pictureVersion === graph.version) continue;
      card.pictureVersion = graph.version;
      card.live.src = apiUrl('picture', { viewer: name, v: graph.version });
    }
  }

  const loadCaptures = serialised(async () => {
    const { captures } = await getJson('captures');
    for (const capture of captures) {
      const card = state.viewerCards.get(capture.viewer);
      if (!card || card.serial === capture.serial) continue;
      const { image, serial } = await getJson('capture', { viewer: capture.viewer });
      card.serial = serial;
      const picture = element('img', {
        attributes: { alt: `the agent's last capture of ${capture.viewer}`, src: `data:image/png;base64,${image}` },
      });
      card.captureBox.replaceWith(picture);
      card.captureBox = picture;
      const when = new Date(capture.at).toLocaleTimeString();
      const caption = [element('span', { text: `captured by the agent at ${when}, ${capture.width}×${capture.height}` })];
      if (capture.identical) {
        const times = capture.repeats > 1 ? ` (${capture.repeats} times in a row)` : '';
        caption.push(element('span', { className: 'identical', text: ` · identical to the capture before${times}` }));
      }
      card.captureCaption.replaceChildren(...caption);
    }
  });

  // ---- activity and statistics ------------------------------------------

  function callItem(call) {
    const mark = { ok: '✓', failed: '✗', running: '…' }[call.state] ?? '?';
    const what = call.tool ? call.tool : call.method;
    const duration = call.duration_ms === undefined ? 'running' : `${call.duration_ms.toFixed(call.duration_ms < 10 ? 1 : 0)} ms`;
    const item = element('li', { attributes: { 'data-state': call.state, 'data-id': String(call.id) } },
      element('span', { className: 'mark', text: mark, attributes: { title: call.state } }),
      element('span', { className: 'what', text: what, attributes: { title: call.method } }),
      element('span', { className: 'args', text: call.arguments, attributes: { title: call.arguments } }),
      element('span', { className: 'when', text: `${new Date(call.at).toLocaleTimeString()} · ${duration}` }));
    if (call.state === 'failed') item.append(element('span', { className: 'error', text: call.error ?? '' }));
    return item;
  }

  const loadActivity = serialised(async () => {
    const { calls } = await getJson('activity');
    $('calls').replaceChildren(...calls.map(callItem));
  });

  const loadStats = serialised(async () => {
    const stats = await getJson('stats');
    const summary = $('stats-summary');
    if (stats.total_requests === undefined) {
      summary.textContent = 'no calls yet';
      return;
    }
    const parts = [`${stats.total_requests} requests`];
    if (stats.requests_per_second !== undefined) parts.push(`${stats.requests_per_second.toFixed(2)}/s overall`);
    if (stats.recent_requests_per_second !== undefined) parts.push(`${stats.recent_requests_per_second.toFixed(2)}/s lately`);
    summary.textContent = parts.join(' · ');
    const warning = $('stats-warning');
    warning.hidden = !stats.warning;
    warning.textContent = stats.warning ?? '';
    const repeats = $('stats-repeats');
    const repeated = (stats.repeated_in_recent ?? []).map((r) => `${r.tool ?? r.method} ×${r.count}`);
    repeats.hidden = repeated.length === 0;
    repeats.textContent = repeated.length ? `repeated with equal arguments lately: ${repeated.join(', ')}` : '';
  });

  // ---- live updates -------------------------------------------------------

  function connect() {
    const badge = $('connection');
    const events = new EventSource('/watch/api/events');
    events.addEventListener('hello', () => {
      badge.dataset.state = 'live';
      badge.textContent = 'live';
      loadGraph().then(loadCaptures);
      loadActivity();
      loadStats();
    });
    events.addEventListener('scene', () => loadGraph());
    events.addEventListener('activity', () => {
      loadActivity();
      loadStats();
    });
    events.addEventListener('captures', () => loadCaptures());
    events.addEventListener('error', () => {
      badge.dataset.state = 'lost';
      badge.textContent = 'reconnecting…';
    });
  }

  $('context').addEventListener('change', (event) => {
    state.context = event.target.value;
    loadDetails();
  });
  setUpSelection();
  setUpPanAndZoom();
  connect();
})();
